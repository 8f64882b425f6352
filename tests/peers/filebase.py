"""Readers for the file areas of a QorBBS system, written from the record
layouts alone: files.ra (168-byte records: area number at 0, directory at
46) and a file area's database (hdr/fdbN.hdr with 194-byte headers,
idx/fdbN.idx with 41-byte index records, txt/fdbN.txt with zero-terminated
long names)."""

import os
import struct
import subprocess

# A system with one JAM area (5) whose attachments go to file area 1, and
# the users Night Owl and Sysop Sam; {root} is the test's directory.
ATTACHMENT_SYSTEM = """
[config.ra]
SystemPath = .
MsgBasePath = msgbase
FileBasePath = fdb
AttachPath = attach
SemaphorePath = sem
SysopName = "Sysop Sam"
Address 0 = 2:280/5
[config.qor]
UtilityLogFileName = {root}/bbs/qorbbs.log
[area 5]
Name = Email
BasePath = msgbase/email
FileArea = 1
[filearea 1]
Directory = files
[user 0]
Name = Night Owl
[user 1]
Name = Sysop Sam
"""


def make_attachment_system(root, bin_dir):
    """Writes ATTACHMENT_SYSTEM into root/bbs with qorsetup; returns that
    directory. Its file area is root/bbs/files, the database root/bbs/fdb,
    the attachment directories root/bbs/attach, the log root/bbs/qorbbs.log."""
    desc = os.path.join(root, "system.txt")
    with open(desc, "w") as f:
        f.write(ATTACHMENT_SYSTEM.replace("{root}", root))
    bbs = os.path.join(root, "bbs")
    r = subprocess.run([os.path.join(bin_dir, "qorsetup"), desc, bbs], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise RuntimeError("qorsetup failed:\n" + r.stdout.decode(errors="replace"))
    os.makedirs(os.path.join(bbs, "sem"), exist_ok=True)
    return bbs


HDR_SIZE = 194
IDX_SIZE = 41


def pstring_at(data, offset, capacity):
    n = min(data[offset], capacity)
    return data[offset + 1:offset + 1 + n].decode("cp437")


def read_files_ra(path):
    """{area number: directory} of a files.ra."""
    with open(path, "rb") as f:
        data = f.read()
    out = {}
    for pos in range(0, len(data) - 167, 168):
        area, = struct.unpack_from("<H", data, pos)
        out[area] = pstring_at(data, pos + 46, 40)
    return out


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def read_fdb(filebase, area):
    """The entries of file area `area` under `filebase` as dicts with name,
    long_name (None when short), size, uploader, upload, filedate, and
    index_ok (its index record carries the header's name, upload date, five
    empty-keyword CRCs and the value at offset 170). Also returns the raw
    sizes of the three files."""
    hdr = _read(os.path.join(filebase, "hdr", "fdb%d.hdr" % area))
    idx = _read(os.path.join(filebase, "idx", "fdb%d.idx" % area))
    txt = _read(os.path.join(filebase, "txt", "fdb%d.txt" % area))
    entries = []
    for i in range(len(hdr) // HDR_SIZE):
        h = hdr[i * HDR_SIZE:(i + 1) * HDR_SIZE]
        size, crc = struct.unpack_from("<Ii", h, 13)
        upload, filedate, again = struct.unpack_from("<III", h, 57)
        desc, long_at = struct.unpack_from("<ii", h, 170)
        long_name = None
        if long_at != -1:
            end = txt.index(b"\0", long_at)
            long_name = txt[long_at:end].decode("cp437")
        x = idx[i * IDX_SIZE:(i + 1) * IDX_SIZE]
        index_ok = (len(x) == IDX_SIZE and x[:13] == h[:13]
                    and struct.unpack_from("<I", x, 13)[0] == upload
                    and struct.unpack_from("<5I", x, 17) == (0xFFFFFFFF,) * 5
                    and struct.unpack_from("<i", x, 37)[0] == desc)
        entries.append({"name": pstring_at(h, 0, 12), "long_name": long_name, "size": size,
                        "crc": crc, "uploader": pstring_at(h, 21, 35), "upload": upload,
                        "again": again, "filedate": filedate, "index_ok": index_ok,
                        "zero_gaps": h[69:88] + h[168:170] + h[178:] == bytes(19 + 2 + 16),
                        "keywords": [pstring_at(h, 88 + 16 * k, 15) for k in range(5)]})
    return entries, (len(hdr), len(idx), len(txt))
