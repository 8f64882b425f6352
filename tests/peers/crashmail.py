"""crashmail as an independent JAM writer, and a JAM reader of our own in
Python that knows nothing of the suite's code, for the end-to-end tests.

    with crashmail.Tosser() as cm:
        cm.write(from_name="Ann", to_name="All", subject="Hi", area="TEST",
                 text="Hello.\\n")             # one crashwrite packet
        cm.toss()                             # into the JAM bases
        cm.base("TEST")                       # path of the area's base
        crashmail.read_base(cm.base("TEST"))  # what the files hold

Every packet goes into a directory of its own: crashwrite names packets and
MSGID serials after the clock, so two packets of the same second would
replace each other. The amd64 build writes wrong name CRCs; never compare
them.
"""

import os
import shutil
import struct
import subprocess
import tempfile

CRASHMAIL = "/usr/bin/crashmail"
CRASHWRITE = "/usr/bin/crashwrite"
CRASHMAINT = "/usr/bin/crashmaint"

OUR_AKA = "2:9999/1"
PEER = "2:9999/2"

PREFS = """\
SYSOP "Test Sysop"
LOGFILE "{dir}/crashmail.log"
LOGLEVEL 6
DUPEFILE "{dir}/dupes" 200
DUPEMODE IGNORE
DEFAULTZONE 2
INBOUND "{dir}/inbound"
OUTBOUND "{dir}/outbound"
TEMPDIR "{dir}/tmp"
CREATEPKTDIR "{dir}/tmp"
PACKETDIR "{dir}/outbound"
IMPORTSEENBY
AKA {aka}
NODE {peer} "" ""
NETMAIL "NETMAIL" {aka} JAM "{dir}/jam/netmail"
AREA "BAD" {aka} JAM "{dir}/jam/bad"
{areas}"""


def available():
    return all(os.access(p, os.X_OK) for p in (CRASHMAIL, CRASHWRITE, CRASHMAINT))


class Tosser:
    def __init__(self, areas=("TEST",), keepnum=None):
        self.dir = tempfile.mkdtemp(prefix="crashmail-")
        for sub in ("inbound", "outbound", "tmp", "jam", "packets"):
            os.mkdir(os.path.join(self.dir, sub))
        lines = []
        for name in areas:
            lines.append('AREA "%s" %s JAM "%s"' % (name, OUR_AKA, self.base(name)))
            if keepnum:
                lines.append("KEEPNUM %d" % keepnum)
        self.prefs = os.path.join(self.dir, "crashmail.prefs")
        with open(self.prefs, "w") as f:
            f.write(PREFS.format(dir=self.dir, aka=OUR_AKA, peer=PEER, areas="\n".join(lines) + "\n"))
        self.count = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)

    def base(self, area):
        return os.path.join(self.dir, "jam", area.lower())

    def write(self, from_name, to_name, subject, text, area=None, to_addr=None, origin="Test origin"):
        """One message in a packet directory of its own; text as bytes or str
        (code points 0-255 standing for the bytes of the BBS's code page)."""
        self.count += 1
        pktdir = os.path.join(self.dir, "packets", "%04d" % self.count)
        os.mkdir(pktdir)
        textfile = os.path.join(self.dir, "text%04d.txt" % self.count)
        with open(textfile, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("latin-1"))
        args = [CRASHWRITE, "DIR", pktdir, "FROMNAME", from_name, "FROMADDR", PEER,
                "TONAME", to_name, "SUBJECT", subject, "TEXT", textfile]
        if area:
            args += ["AREA", area, "ORIGIN", origin]
        else:
            args += ["TOADDR", to_addr or OUR_AKA]
        # Names and subjects are byte strings of the BBS's code page: a str
        # stands for its code points 0-255 taken as bytes.
        args = [a.encode("latin-1") for a in args]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, cwd=self.dir)

    def toss(self):
        for name in sorted(os.listdir(os.path.join(self.dir, "packets"))):
            pktdir = os.path.join(self.dir, "packets", name)
            if not os.listdir(pktdir):
                continue
            subprocess.run([CRASHMAIL, "SETTINGS", self.prefs, "TOSSDIR", pktdir, "NOSECURITY"],
                           check=True, stdout=subprocess.DEVNULL, cwd=self.dir)
            shutil.rmtree(pktdir)

    def maint(self):
        """Marks old messages deleted (KEEPNUM) the way crashmail does it."""
        subprocess.run([CRASHMAINT, "SETTINGS", self.prefs, "MAINT"], check=True,
                       stdout=subprocess.DEVNULL, cwd=self.dir)


# Kludge lines a JAM reader rebuilds from subfields, by LoId.
KLUDGE_PREFIX = {4: "MSGID: ", 5: "REPLY: ", 7: "PID: ", 8: "Via ", 2000: "",
                 2001: "SEEN-BY: ", 2002: "PATH: ", 2003: "FLAGS: "}


def read_base(path):
    """The messages of a JAM base as dicts, straight from the file format:
    number, attribute, deleted, subfields [(loid, bytes)], text (bytes)."""
    with open(path + ".jhr", "rb") as f:
        jhr = f.read()
    with open(path + ".jdx", "rb") as f:
        jdx = f.read()
    with open(path + ".jdt", "rb") as f:
        jdt = f.read()
    assert jhr[:4] == b"JAM\0"
    base_num = struct.unpack_from("<I", jhr, 20)[0]
    messages = []
    for k in range(len(jdx) // 8):
        to_crc, offset = struct.unpack_from("<Ii", jdx, k * 8)
        if offset < 0:
            continue
        assert jhr[offset:offset + 4] == b"JAM\0"
        sublen, = struct.unpack_from("<I", jhr, offset + 8)
        number, attribute = struct.unpack_from("<II", jhr, offset + 48)
        txt_offset, txt_len = struct.unpack_from("<II", jhr, offset + 60)
        subfields = []
        at = offset + 76
        while at < offset + 76 + sublen:
            loid, _hiid, datlen = struct.unpack_from("<HHI", jhr, at)
            subfields.append((loid, jhr[at + 8:at + 8 + datlen]))
            at += 8 + datlen
        messages.append({"index": base_num + k, "number": number, "attribute": attribute,
                         "deleted": bool(attribute & 0x80000000), "subfields": subfields,
                         "text": jdt[txt_offset:txt_offset + txt_len]})
    return {"base_num": base_num, "active": struct.unpack_from("<I", jhr, 12)[0], "messages": messages}
