"""A small QorBBS system directory for the mail-collection tests, written
byte by byte from the record layouts: config.ra, config.qor, messages.ra,
messages.qor with JAM areas (or Squish and Hudson ones: an area given as
(name, "S") or (name, "H")), and users.bbs (the user index and last-read
file are left for the programs to rebuild), plus helpers that run qormail
and jamdump.

    bbs = collect_bbs.Bbs(tmpdir, sysop="Sysop Sam",
                          areas={5: "Email", 6: ("Squish mail", "S")},
                          users=[("Night Owl", "", ""), ("Old Name", "", "New Name")])
    r = bbs.qormail("-R", "-T", "-A5", "-H127.0.0.1:%d" % port, "-Ubbs@secret")
"""

import os
import struct
import subprocess

CONFIG_RA_SIZE = 6331
CONFIG_QOR_SIZE = 8947
AREA_SIZE = 224
AREA_EXT_SIZE = 287
USER_SIZE = 1016
SPOOL_RECORD_SIZE = 521


def pstring(text, capacity):
    data = text.encode("cp437")[:capacity]
    return bytes([len(data)]) + data + b"\0" * (capacity - len(data))


def put(buf, offset, data):
    buf[offset:offset + len(data)] = data


def spool_entry(name, area, number, text, attribute=2):
    """One email_in.qor entry: the 521-byte record, then the text (str in
    code page 437, or bytes) and its zero byte."""
    data = (text.encode("cp437") if isinstance(text, str) else text) + b"\0"
    rec = bytearray(SPOOL_RECORD_SIZE)
    put(rec, 0, pstring(name, 100))
    struct.pack_into("<iiiii", rec, 101, number, area, len(data), attribute, 0)
    return bytes(rec) + data


def read_spool(path, whole=False):
    """The entries of a spool file (email_in.qor, emailout.qor) as dicts with
    name, msgnum, area, attribute, tries, source, offset and text (without its
    zero byte), or None when there is no such file. whole: a partial entry at
    the end is an error."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    out, pos = [], 0
    while pos + SPOOL_RECORD_SIZE <= len(data):
        n = data[pos]
        msgnum, area, size, attr, tries, source = struct.unpack_from("<iiiiii", data, pos + 101)
        text = pos + SPOOL_RECORD_SIZE
        out.append({"name": data[pos + 1:pos + 1 + n].decode("cp437"), "msgnum": msgnum, "area": area,
                    "attribute": attr, "tries": tries, "source": source, "offset": pos,
                    "text": data[text:text + size - 1]})
        pos = text + size
    assert not whole or pos == len(data), "partial entry at the end of " + os.path.basename(path)
    return out

def qor_bin():
    return os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "bin"))


class Bbs:
    def __init__(self, root, sysop="Sysop", areas=None, users=(), address=(2, 280, 5, 0)):
        self.root = root
        self.system = os.path.join(root, "system")
        self.msgbase = os.path.join(root, "msgbase")
        self.work = os.path.join(root, "work")
        for d in (self.system, self.msgbase, self.work):
            os.makedirs(d, exist_ok=True)
        self.log_file = os.path.join(self.system, "qorbbs.log")
        self.areas = dict(areas or {5: "Email"})

        cfg = bytearray(CONFIG_RA_SIZE)
        put(cfg, 995, pstring(self.msgbase + "/", 60))     # MsgBasePath
        put(cfg, 1056, pstring(self.system + "/", 60))     # SystemPath
        put(cfg, 1178, struct.pack("<4H", *address))      # Address[0]
        put(cfg, 1258, pstring("Test BBS", 40))           # SystemName
        put(cfg, 1297, pstring("Test BBS origin", 60))    # OriginLine
        put(cfg, 1374, pstring(sysop, 35))                # SysopName
        with open(os.path.join(self.system, "config.ra"), "wb") as f:
            f.write(cfg)
        qor = bytearray(CONFIG_QOR_SIZE)
        put(qor, 2, pstring(self.log_file, 80))           # UtilityLogFileName
        with open(os.path.join(self.system, "config.qor"), "wb") as f:
            f.write(qor)

        with open(os.path.join(self.system, "messages.ra"), "wb") as ra, \
                open(os.path.join(self.system, "messages.qor"), "wb") as ext:
            for num in range(1, max(self.areas) + 1):
                rec = bytearray(AREA_SIZE)
                erec = bytearray(AREA_EXT_SIZE)
                if num in self.areas:
                    name, fmt = self.area_format(num)
                    put(rec, 0, struct.pack("<H", num))                    # AreaNum
                    put(rec, 4, pstring(name, 40))                         # Name
                    rec[45] = 0                                             # Kind: local
                    rec[47] = 0x80 if fmt == "J" else 0                    # JAM base
                    if fmt != "H":
                        put(rec, 145, pstring(self.base_path(num), 60))    # BasePath
                    put(erec, 0, struct.pack("<I", num))
                    erec[133] = 0x04 if fmt == "S" else 0                  # Squish base
                ra.write(rec)
                ext.write(erec)

        with open(os.path.join(self.msgbase, "users.bbs"), "wb") as f:
            for name, handle, forward in users:
                rec = bytearray(USER_SIZE)
                put(rec, 0, pstring(name, 35))
                put(rec, 266, pstring(handle, 35))
                put(rec, 917, pstring(forward, 35))
                f.write(rec)

    def area_format(self, area):
        """(name, format letter) of an area."""
        value = self.areas[area]
        return (value, "J") if isinstance(value, str) else value

    def base_path(self, area):
        return os.path.join(self.msgbase, "area%d" % area)

    def typed_path(self, area):
        """The area's typed base path, as jamdump -t takes it."""
        fmt = self.area_format(area)[1]
        if fmt == "H":
            return "H%03d%s/" % (area, self.msgbase)
        return fmt + self.base_path(area)

    def env(self):
        env = dict(os.environ)
        env["QORBBS"] = self.system
        env["TZ"] = "UTC"
        return env

    def qormail(self, *args, timeout=120, **kw):
        return subprocess.run([os.path.join(qor_bin(), "qormail")] + list(args),
                              cwd=self.work, env=self.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout, **kw)

    def spawn_qormail(self, *args):
        return subprocess.Popen([os.path.join(qor_bin(), "qormail")] + list(args),
                                cwd=self.work, env=self.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def jamdump(self, area):
        r = subprocess.run([os.path.join(qor_bin(), "jamdump"), self.base_path(area)],
                           env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=60)
        return r.returncode, r.stdout.decode("cp437")

    def log(self):
        try:
            with open(self.log_file, "rb") as f:
                return f.read().decode("cp437")
        except OSError:
            return ""

    def spool(self):
        """The entries of email_in.qor as (name, msgnum, area, attribute, text)."""
        entries = read_spool(os.path.join(self.work, "email_in.qor"))
        if entries is None:
            return None
        return [(e["name"], e["msgnum"], e["area"], e["attribute"], e["text"]) for e in entries]

def read_jam(base):
    """The messages of a JAM base, read straight from its .jdx, .jhr and .jdt
    files by the published layout, in index order as JAM readers find them: a
    list of dicts with number, attribute, from, to, subject, kludges (list of
    (subfield id, text)) and text (lines split at CR). A header no index
    record points to (a write cut short before its index record) is not a
    message."""
    try:
        with open(base + ".jhr", "rb") as f:
            jhr = f.read()
        with open(base + ".jdt", "rb") as f:
            jdt = f.read()
        with open(base + ".jdx", "rb") as f:
            jdx = f.read()
    except OSError:
        return []
    assert jhr[:4] == b"JAM\0", "bad JAM base header"
    out = []
    for i in range(len(jdx) // 8):
        _tocrc, pos = struct.unpack_from("<II", jdx, 8 * i)
        if pos == 0xFFFFFFFF:
            continue
        assert pos + 76 <= len(jhr), "index record %d points past the headers" % i
        assert jhr[pos:pos + 4] == b"JAM\0", "bad message header at %d" % pos
        sublen, = struct.unpack_from("<I", jhr, pos + 8)
        number, attr = struct.unpack_from("<II", jhr, pos + 48)
        txtoff, txtlen = struct.unpack_from("<II", jhr, pos + 60)
        m = {"number": number, "attribute": attr, "from": "", "to": "", "subject": "",
             "kludges": []}
        p, end = pos + 76, pos + 76 + sublen
        while p + 8 <= end:
            loid, _hiid, datlen = struct.unpack_from("<HHI", jhr, p)
            data = jhr[p + 8:p + 8 + datlen].decode("cp437")
            if loid == 2:
                m["from"] = data
            elif loid == 3:
                m["to"] = data
            elif loid == 6:
                m["subject"] = data
            elif loid in (4, 5, 7, 2000, 2002):
                m["kludges"].append((loid, data))
            p += 8 + datlen
        text = jdt[txtoff:txtoff + txtlen].decode("cp437")
        m["text"] = text.split("\r")
        if m["text"] and m["text"][-1] == "":
            m["text"].pop()
        out.append(m)
    return out
