#!/usr/bin/python3
"""Attachments end to end: mails built with Python's email package lie in a
real POP3 server (dovecot); qormail -R -T collects and tosses them into a
JAM area whose file area receives the attachments. The message texts are
read back from the JAM files, the stored files by their SHA-256, and the
file area's database by its record layout (tests/peers/filebase.py)."""

import binascii
import email.policy
import hashlib
import os
import random
import shutil
import subprocess
import tempfile
import unittest
from email.message import EmailMessage
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

from peers import collect_bbs, dovecot, filebase

SMTP = email.policy.SMTP
rng = random.Random(10)
PICTURE = bytes(rng.randrange(256) for _ in range(150000))
NOTES = b"Meeting notes\r\nline two\r\n\r\nlast line\r\n"
PDF = b"%PDF-1.4\n" + bytes(rng.randrange(256) for _ in range(5000))
LONG_LINE = "This line is long enough for quoted-printable to break it softly, " * 3 + "caf\u00e9."


def uuencode(data):
    lines = []
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]).decode("ascii").rstrip("\n"))
    return lines + ["`"]


def base(marker, text):
    m = EmailMessage()
    m["From"] = "Ann Example <ann@example.org>"
    m["To"] = "Night Owl <night.owl@bbs.example>"
    m["Subject"] = marker
    m["Date"] = "Tue, 22 Dec 2026 04:30:00 +0000"
    m.set_content(text)
    return m


def picture_mail():
    m = base("picture", "Mail 1: a picture and notes.\n")
    m.add_attachment(PICTURE, maintype="image", subtype="png", filename="photo.png")
    m.add_attachment(NOTES, maintype="text", subtype="plain", filename="notes.txt")
    return m.as_bytes(policy=SMTP)


def qp_mail():
    m = base("qp", "")
    m.set_content("Mail 2\n" + LONG_LINE + "\nBegin forwarded message:\nend of quote\n",
                  cte="quoted-printable")
    return m.as_bytes(policy=SMTP)


def inline_uu_mail():
    body = ["Mail 3 with an inline file", "begin 644 hello.txt"] + uuencode(b"Hello, uuencode!\n") + [
        "end", "The end"]
    m = base("inline", "\n".join(body) + "\n")
    return m.as_bytes(policy=SMTP)


def x_uuencode_mail():
    outer = MIMEMultipart("mixed")
    for k, v in (("From", "Ann <ann@example.org>"), ("To", "night.owl@bbs.example"), ("Subject", "xuu")):
        outer[k] = v
    outer.attach(MIMEText("Mail 4 with an x-uuencode part\n"))
    part = MIMEBase("application", "octet-stream")
    part.set_payload("\n".join(["begin 644 data.bin"] + uuencode(PDF) + ["end"]) + "\n")
    part["Content-Transfer-Encoding"] = "x-uuencode"
    part["Content-Disposition"] = 'attachment; filename="data.bin"'
    outer.attach(part)
    return outer.as_bytes(policy=SMTP)


def nested_mail():
    m = base("nested", "Mail 5 in plain text\n")
    m.add_alternative("<p>Mail 5 in <b>HTML</b></p>\n", subtype="html")
    m.make_mixed()
    m.add_attachment(PDF, maintype="application", subtype="pdf", filename="report.pdf")
    return m.as_bytes(policy=SMTP)


def names_mail():
    m = base("names", "Mail 6 with odd names\n")
    for name, data in (("../../x", b"x data"), ("email_in.qor", b"not a spool"), (".profile", b"dot"),
                       ("caf\u00e9 menu.txt", b"menu"), ("same.txt", b"first"), ("same.txt", b"second")):
        m.add_attachment(data, maintype="application", subtype="octet-stream", filename=name)
    raw = m.as_bytes(policy=SMTP)
    # An unquoted name, as some mailers write it.
    unquoted = (b"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                b"Content-Disposition: attachment; filename=plain.dat\r\n\r\n"
                + binascii.b2a_base64(b"plain") + b"\r\n")
    boundary = m.get_boundary().encode()
    closing = b"--" + boundary + b"--"
    return raw.replace(closing, b"--" + boundary + b"\r\n" + unquoted.replace(b"\n", b"\r\n").replace(
        b"\r\r\n", b"\r\n") + closing)


def long_mail():
    m = base("long", "Mail 7, longer than the message base takes\n"
             + "".join("Line %d\n" % n for n in range(1, 7001)))
    m.add_attachment(b"small", maintype="application", subtype="octet-stream", filename="small.bin")
    return m.as_bytes(policy=SMTP)


# The name as the file area stores it: the UTF-8 bytes of the RFC 2231 name,
# read as code page 437 like every BBS text.
CAFE_STORED = "caf\u00e9 menu.txt".encode("utf-8").decode("cp437")

MAILBOX = [picture_mail(), qp_mail(), inline_uu_mail(), x_uuencode_mail(), nested_mail(), names_mail(),
           long_mail()]

# Marker line of each mail -> text lines it must show, and files it stores
# (stored name -> bytes).
EXPECTED = [
    ("Mail 1: a picture and notes.", [], {"photo.png": PICTURE, "notes.txt": NOTES}),
    ("Mail 2", [LONG_LINE, "Begin forwarded message:", "end of quote"], {}),
    ("Mail 3 with an inline file", ["The end"], {"hello.txt": b"Hello, uuencode!\n"}),
    ("Mail 4 with an x-uuencode part", [], {"data.bin": PDF}),
    ("Mail 5 in plain text", [], {"report.pdf": PDF}),
    ("Mail 6 with odd names", [], {"x": b"x data", "email_in.qor": b"not a spool", "_profile": b"dot",
                                   CAFE_STORED: b"menu", "same.txt": b"first",
                                   "same-1.txt": b"second", "plain.dat": b"plain"}),
    ("Mail 7, longer than the message base takes", ["Line 5000"], {"small.bin": b"small"}),
]



def sha(data):
    return hashlib.sha256(data).hexdigest()


class AttachmentsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qa.")
        cls.work = os.path.join(cls.root, "work")
        cls.temp = os.path.join(cls.root, "temp")
        for d in (cls.work, cls.temp):
            os.makedirs(d)
        bin_ = collect_bbs.qor_bin()
        cls.bbs = filebase.make_attachment_system(cls.root, bin_)
        cls.server = dovecot.Pop3Server(users={"bbs": "secret"})
        cls.server.seed("bbs", MAILBOX)
        cls.server.start()
        env = dict(os.environ, QORBBS=cls.bbs, TZ="UTC", TEMP=cls.temp)
        cls.run_ = subprocess.run([os.path.join(bin_, "qormail"), "-R", "-T", "-A5",
                                   "-H127.0.0.1:%d" % cls.server.port, "-Ubbs@secret"],
                                  cwd=cls.work, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        cls.output = cls.run_.stdout.decode("cp437")
        cls.messages = collect_bbs.read_jam(os.path.join(cls.bbs, "msgbase", "email"))
        cls.entries, cls.sizes = filebase.read_fdb(os.path.join(cls.bbs, "fdb"), 1)
        with open(os.path.join(cls.bbs, "qorbbs.log"), "rb") as f:
            cls.log = f.read().decode("cp437")

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def message(self, marker):
        found = [m for m in self.messages if marker in m["text"]]
        self.assertEqual(len(found), 1, "messages with %r: %d\n%s" % (marker, len(found), self.output))
        return found[0]

    def test_run_and_messages(self):
        self.assertEqual(self.run_.returncode, 0, self.output)
        self.assertIn("(7 messages processed)", self.output)
        self.assertEqual(len(self.messages), len(EXPECTED))
        self.assertEqual(self.server.messages("bbs"), [])

    def test_texts_are_decoded(self):
        for marker, lines, files in EXPECTED:
            m = self.message(marker)
            joined = "".join(m["text"])
            for line in lines:
                self.assertIn(line, joined, "%s: %r missing from\n%r" % (marker, line, m["text"]))
            self.assertNotIn("Content-Transfer-Encoding: base64", joined, marker)
            # Of an alternative the plain text is stored, not the HTML source.
            self.assertNotIn("<p>", joined, marker)
            for line in m["text"]:
                self.assertFalse(line.startswith("begin 644"), "%s: %r" % (marker, line))

    def test_stored_files_match_what_went_in(self):
        area = os.path.join(self.bbs, "files")
        want = {}
        for marker, _lines, files in EXPECTED:
            for name, data in files.items():
                want[name] = sha(data)
        got = {}
        for name in os.listdir(area):
            with open(os.path.join(area, name), "rb") as f:
                got[name.encode("utf-8", "surrogateescape").decode("cp437")] = sha(f.read())
        self.assertEqual(got, want)
        self.assertEqual([n for n in os.listdir(self.work) if not n.startswith("email_in.")], [],
                         "no attachment in the spool directory")
        self.assertEqual(os.listdir(self.temp), [], "the work area is gone")

    def test_messages_are_file_attaches_with_their_own_directory(self):
        dirs = set()
        for marker, _lines, files in EXPECTED:
            m = self.message(marker)
            if not files:
                self.assertFalse(m["attribute"] & 0x2000, marker)
                self.assertEqual(m["subject"], {"Mail 2": "qp"}.get(marker, m["subject"]))
                continue
            self.assertTrue(m["attribute"] & 0x2000, "%s: not a file attach" % marker)
            subject = m["subject"]
            self.assertTrue(subject.startswith(os.path.join(self.bbs, "attach") + "/"), subject)
            dirs.add(subject)
            copies = {}
            for name in os.listdir(subject):
                with open(os.path.join(subject, name), "rb") as f:
                    copies[name.encode("utf-8", "surrogateescape").decode("cp437")] = sha(f.read())
            self.assertEqual(copies, {n: sha(d) for n, d in files.items()}, marker)
        self.assertEqual(len(dirs), len([e for e in EXPECTED if e[2]]))

    def test_database_entries(self):
        stored = {}
        for _marker, _lines, files in EXPECTED:
            stored.update(files)
        self.assertEqual(self.sizes[0], 194 * len(stored))
        self.assertEqual(self.sizes[1], 41 * len(stored))
        names = {}
        for e in self.entries:
            full = e["long_name"] or e["name"]
            names[full] = e
            self.assertEqual(e["uploader"], "QorNEWS")
            self.assertTrue(e["index_ok"], e)
            self.assertTrue(e["zero_gaps"], e)
            self.assertEqual(e["crc"], -1)
            self.assertEqual(e["upload"], e["again"])
            self.assertEqual(e["name"], full[:12])
        self.assertEqual(set(names), set(stored))
        for name, data in stored.items():
            self.assertEqual(names[name]["size"], len(data), name)
        self.assertIsNone(names["photo.png"]["long_name"])
        self.assertEqual(names["report.pdf"]["name"], "report.pdf")
        self.assertEqual(names[CAFE_STORED]["name"], CAFE_STORED[:12])

    def test_log_lines(self):
        self.assertIn("Converting attachment (mime: image/png), file=photo.png", self.log)
        self.assertIn("Converting attachment (mime: application/octet-stream), file=../../x", self.log)
        self.assertIn("Attachment stored as same-1.txt", self.log)

    def test_long_decoded_mail_is_cut_with_a_note(self):
        # Decoded, the mail is still over the message base's 6000 lines: its
        # tail goes, and a note and a "!" line say so.
        m = self.message("Mail 7, longer than the message base takes")
        self.assertIn("** QorMAIL: this message was too long for the message base.", m["text"])
        self.assertNotIn("Line 7000", m["text"])
        self.assertRegex(self.log, r"! .*Message from Ann Example <ann@example.org> \(long\) is too long "
                                   r"for the message base: 0 line\(s\) cut short, its last \d+ line\(s\) left out")

    def test_lister_shows_the_database(self):
        r = subprocess.run([os.path.join(collect_bbs.qor_bin(), "fdbdump"), os.path.join(self.bbs, "fdb"), "1"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = r.stdout.decode("cp437")
        self.assertEqual(r.returncode, 0, out)
        self.assertIn("headers %d\n" % len(self.entries), out)
        self.assertIn("name: photo.png\nsize: %d\nuploader: QorNEWS\n" % len(PICTURE), out)
        self.assertIn("longname: caf\\xc3\\xa9 menu.txt\n", out)
        self.assertNotIn("index: differs", out)
        self.assertNotIn("index: missing", out)


if __name__ == "__main__":
    unittest.main()
