#!/usr/bin/python3
"""Character sets and MIME both ways, end to end. Incoming: a table of mails
held by a real POP3 server (dovecot), collected and tossed by qormail -R -T,
with the bytes the JAM area must hold written out in the table. Outgoing: a
table of messages written on the BBS (bbswrite), scanned and sent by qormail
-S -P to aiosmtpd, with the header lines and body bytes that must arrive."""

import os
import shutil
import struct
import tempfile
import time
import unittest

from peers import collect_bbs, dovecot, send_bbs, smtp_sink

MAIL_AREA = 5


def mail(subject, body, headers=(), sender="Ann Example <ann@example.org>", date=True):
    head = ["From: " + sender, "To: night.owl@bbs.example", "Subject: " + subject]
    if date:
        head.append("Date: Tue, 22 Dec 2026 04:30:00 +0000")
    head.append("Message-ID: <%d@example.org>" % (abs(hash(subject)) % 10**8))
    head += list(headers)
    return "\r\n".join(head).encode("ascii") + b"\r\n\r\n" + body


def ct(charset, cte="8bit", kind="text/plain"):
    return ["MIME-Version: 1.0", "Content-Type: %s; charset=%s" % (kind, charset),
            "Content-Transfer-Encoding: " + cte]


LONG_PARAGRAPH = b" ".join([b"modern clients send a paragraph as one long line"] * 5)  # 244 characters
LONGER = b" ".join([b"modern clients send a paragraph as one long line"] * 8)
LONGER_CUT = LONGER.rfind(b" ", 0, 256)  # wrapped at the last blank a 255-character line holds
ALTERNATIVE = (b"--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain \xc3\xa4\r\n"
               b"--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>HTML \xc3\xa4</p>\r\n--alt--\r\n")
WITH_ATTACHMENT = (b"--mix\r\nContent-Type: text/plain; charset=iso-8859-2\r\n\r\n\xa3\xf3dz\r\n"
                   b"--mix\r\nContent-Type: application/pdf\r\n"
                   b"Content-Disposition: attachment; filename=\"a.pdf\"\r\n"
                   b"Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--mix--\r\n")

# (key, mail, subject, from, text lines without kludges, "!" log line expected)
# Subjects are unique; every expected value is the bytes the base holds (CP437).
INCOMING = [
    ("encoded subject", mail("=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", b"hi\r\n",
                             sender="=?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>"),
     b"Gr\x81\xe1e", b"J\x81rgen M\x81ller <jm@example.org>", [b"hi"], False),
    ("utf-8 body", mail("utf8", "äöü ╔═╗\r\n".encode("utf-8"), ct("utf-8")),
     b"utf8", b"Ann Example <ann@example.org>", [b"\x84\x94\x81 \xc9\xcd\xbb"], False),
    ("iso-8859-15 euro", mail("euro", b"10 \xa4\r\n", ct("iso-8859-15")),
     b"euro", None, [b"10 EUR"], False),
    ("windows-1252 quotes", mail("quotes", b"\x93hello\x94 \x96 it\x92s\x85\r\n", ct("windows-1252")),
     b"quotes", None, [b"\"hello\" - it's..."], False),
    ("quoted-printable", mail("qp", b"Gr=C3=BC=C3=9Fe, a soft=\r\nly joined line\r\n",
                              ct("utf-8", "quoted-printable")),
     b"qp", None, [b"Gr\x81\xe1e, a softly joined line"], False),
    ("base64", mail("b64", b"R3LDvMOfZSBhdXMgS8O2bG4K\r\n", ct("utf-8", "base64")),
     b"b64", None, [b"Gr\x81\xe1e aus K\x94ln"], False),
    ("koi8-r", mail("koi8", b"\xf0\xd2\xc9\xd7\xc5\xd4\r\n", ct("koi8-r")),
     b"koi8", None, [b"??????"], False),
    ("iso-8859-2", mail("latin2", b"\xa3\xf3d\xbc\r\n", ct("iso-8859-2")),
     b"latin2", None, [b"L\xa2dz"], False),
    ("alternative", mail("alt", ALTERNATIVE, ["MIME-Version: 1.0",
                                              "Content-Type: multipart/alternative; boundary=alt"]),
     b"alt", None, [b"Plain \x84"], False),
    ("html only", mail("html", b"<html><body><p>One &amp; two</p><p>See <a href=\"http://x.org/\">this</a>"
                               b"<br>and &euro;5</p></body></html>\r\n", ct("utf-8", kind="text/html")),
     b"html", None, [b"One & two", b"", b"See this <http://x.org/>", b"and EUR5"], False),
    ("long line", mail("long", LONG_PARAGRAPH + b"\r\n"), b"long", None, [LONG_PARAGRAPH], False),
    ("longer line", mail("longer", LONGER + b"\r\n"), b"longer", None,
     [LONGER[:LONGER_CUT], LONGER[LONGER_CUT + 1:]], False),
    ("attachment", mail("=?utf-8?q?Anhang_=C3=A4?=", WITH_ATTACHMENT,
                        ["MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=mix"]),
     b"Anhang \x84", None, None, False),
    # Faults: kept as readable text, a "!" line in the log.
    ("unknown charset", mail("martian", "ä\r\n".encode("utf-8"), ct("x-martian")),
     b"martian", None, [b"\x84"], True),
    ("invalid utf-8", mail("badutf8", b"a\xffb\r\n", ct("utf-8")), b"badutf8", None, [b"a\x98b"], True),
    ("base64 garbage", mail("b64bad", b"%%%% this is not base64 !!\r\n", ct("utf-8", "base64")),
     b"b64bad", None, [b"%%%% this is not base64 !!"], True),
    ("bare equals", mail("qpbad", b"a = b\r\n", ct("us-ascii", "quoted-printable")),
     b"qpbad", None, [b"a = b"], True),
    ("header injection", mail("=?utf-8?q?inj=0D=0AX-Evil:_1=01?=", b"x\r\n"),
     b"inj  X-Evil: 1", None, [b"x"], False),
    ("no date", mail("nodate", b"x\r\n", date=False), b"nodate", None, [b"x"], False),
]


def jam_dates(base):
    """DateWritten of each message of a JAM base, by message number."""
    with open(base + ".jhr", "rb") as f:
        jhr = f.read()
    with open(base + ".jdx", "rb") as f:
        jdx = f.read()
    dates = {}
    for i in range(len(jdx) // 8):
        _crc, pos = struct.unpack_from("<II", jdx, 8 * i)
        if pos == 0xFFFFFFFF:
            continue
        number, = struct.unpack_from("<I", jhr, pos + 48)
        written, = struct.unpack_from("<I", jhr, pos + 36)
        dates[number] = written
    return dates


def raw(s):
    return s.encode("cp437")


class IncomingTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qcs.")
        cls.bbs = collect_bbs.Bbs(cls.root, sysop="Sysop Sam", areas={MAIL_AREA: "Email"},
                                  users=[("Night Owl", "", ""), ("Sysop Sam", "", "")])
        cls.server = dovecot.Pop3Server(users={"bbs": "secret"})
        cls.server.seed("bbs", [row[1] for row in INCOMING])
        cls.server.start()
        cls.started = time.time()
        cls.run_ = cls.bbs.qormail("-R", "-T", "-A%d" % MAIL_AREA, "-H127.0.0.1:%d" % cls.server.port,
                                   "-Ubbs@secret")
        cls.output = cls.run_.stdout.decode("cp437")
        cls.area = collect_bbs.read_jam(cls.bbs.base_path(MAIL_AREA))
        cls.by_subject = {raw(m["subject"]): m for m in cls.area}

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_table(self):
        self.assertEqual(self.run_.returncode, 0, self.output)
        log = self.bbs.log()
        for key, _mail, subject, sender, text, warns in INCOMING:
            with self.subTest(key):
                m = self.by_subject.get(subject)
                self.assertIsNotNone(m, "%s: no message with subject %r among %r"
                                     % (key, subject, list(self.by_subject)))
                if sender is not None:
                    self.assertEqual(raw(m["from"]), sender, key)
                lines = [raw(line) for line in m["text"] if not line.startswith("\x01")]
                if text is not None:
                    self.assertEqual(lines, text, key)
                kludges = [k for _id, k in m["kludges"]]
                self.assertIn("CHRS: CP437 2", kludges, key)
                self.assertTrue(any(k.startswith("Message-ID: <") for k in kludges), "%s: %r" % (key, kludges))
                self.assertFalse(any("X-Evil" in line and line.startswith("\x01") for line in m["text"]), key)
                if warns:
                    self.assertRegex(log, r"! .*%s" % {"unknown charset": "x-martian",
                                                       "invalid utf-8": "not valid",
                                                       "base64 garbage": "not base64",
                                                       "bare equals": "stray"}[key], key)

    def test_attachment_part_stays_whole(self):
        m = self.by_subject[b"Anhang \x84"]
        lines = [raw(line) for line in m["text"]]
        self.assertIn(b"L\xa2dz", lines)
        self.assertIn(b"JVBERi0xLjQK", lines)

    def test_missing_date_is_the_collection_time(self):
        m = self.by_subject[b"nodate"]
        written = jam_dates(self.bbs.base_path(MAIL_AREA))[m["number"]]
        self.assertLess(abs(written - self.started), 300, "stored date %d, collected at %d" % (written, self.started))


# (key, from, subject, text as written on the BBS, header lines that must
# arrive, body bytes that must arrive)
OUTGOING = [
    ("ascii", b"Night Owl", b"Hello", b"plain text\n",
     [b"MIME-Version: 1.0", b"Content-Type: text/plain; charset=us-ascii", b"Content-Transfer-Encoding: 7bit",
      b"Subject: Hello", b"From: \"Night Owl\" <night.owl@bbs.example>"],
     b"plain text\r\n"),
    ("umlauts", b"J\x81rgen", b"Gr\x81\xe1e", b"\x84\x94\x81 \xc9\xcd\xbb\n",
     [b"Content-Type: text/plain; charset=utf-8", b"Content-Transfer-Encoding: 8bit",
      b"Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=", b"From: =?utf-8?q?J=C3=BCrgen?= <jurgen@bbs.example>"],
     "äöü ╔═╗\r\n".encode("utf-8")),
    ("chrs cp850", b"Night Owl", b"cp850", b"\x01CHRS: CP850 2\n\x9b\n",
     [b"Content-Type: text/plain; charset=utf-8"], "ø\r\n".encode("utf-8")),
]


class OutgoingTable(unittest.TestCase):
    def test_table(self):
        root = tempfile.mkdtemp(prefix="qcs.")
        try:
            bbs = collect_bbs.Bbs(root, areas={MAIL_AREA: "Email"})
            for _key, frm, subject, text, _h, _b in OUTGOING:
                send_bbs.write(bbs, MAIL_AREA, frm, b"friend@example.org", subject, text)
            with smtp_sink.SmtpSink() as sink:
                run = bbs.qormail("-S", "-C%d" % MAIL_AREA, "-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
                self.assertEqual(run.returncode, 0, run.stdout)
                got = sink.wait_for(len(OUTGOING))
                transcript = sink.transcript()
            self.assertIn(b"BODY=8BITMIME", transcript)
            for (key, _f, _s, _t, headers, body), m in zip(OUTGOING, got):
                with self.subTest(key):
                    head, _, rest = m["data"].partition(b"\r\n\r\n")
                    lines = head.split(b"\r\n")
                    for h in headers:
                        self.assertIn(h, lines, "%s: %r" % (key, head))
                    self.assertTrue(any(line.startswith(b"Message-ID: <") for line in lines), key)
                    self.assertEqual(rest, body, key)
        finally:
            shutil.rmtree(root, ignore_errors=True)


class OtherBbsCharset(unittest.TestCase):
    """charset.qor chooses the BBS's set: text is stored in CP850 under its CHRS."""

    def test_cp850_board(self):
        root = tempfile.mkdtemp(prefix="qcs.")
        server = dovecot.Pop3Server(users={"bbs": "secret"})
        try:
            bbs = collect_bbs.Bbs(root, areas={MAIL_AREA: "Email"}, users=[("Night Owl", "", "")])
            with open(os.path.join(bbs.system, "charset.qor"), "w") as f:
                f.write("CP850\n")
            server.seed("bbs", [mail("=?utf-8?q?=C3=98l?=", "Øl à 10 €\r\n".encode("utf-8"), ct("utf-8"))])
            server.start()
            run = bbs.qormail("-R", "-T", "-A%d" % MAIL_AREA, "-H127.0.0.1:%d" % server.port, "-Ubbs@secret")
            self.assertEqual(run.returncode, 0, run.stdout)
            m = collect_bbs.read_jam(bbs.base_path(MAIL_AREA))[0]
            self.assertEqual(m["subject"].encode("cp437"), b"\x9dl")
            self.assertIn((2000, "CHRS: CP850 2"), m["kludges"])
            text = [line.encode("cp437") for line in m["text"] if not line.startswith("\x01")]
            self.assertEqual(text, [b"\x9dl \x85 10 EUR"])  # CP850 has no euro sign
        finally:
            server.close()
            shutil.rmtree(root, ignore_errors=True)


class ReplyThreads(unittest.TestCase):
    """A mail collected, answered on the BBS and sent: the answer carries the
    mail's Message-ID in In-Reply-To and References."""

    def test_reply_refers_to_the_collected_mail(self):
        root = tempfile.mkdtemp(prefix="qcs.")
        server = dovecot.Pop3Server(users={"bbs": "secret"})
        try:
            bbs = collect_bbs.Bbs(root, areas={MAIL_AREA: "Email"}, users=[("Night Owl", "", "")])
            original = (b"From: Ann <ann@example.org>\r\nTo: night.owl@bbs.example\r\n"
                        b"Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nMessage-ID: <orig-1@example.org>\r\n"
                        b"Date: Tue, 22 Dec 2026 04:30:00 +0000\r\n\r\nHallo!\r\n")
            server.seed("bbs", [original])
            server.start()
            run = bbs.qormail("-R", "-T", "-A%d" % MAIL_AREA, "-H127.0.0.1:%d" % server.port, "-Ubbs@secret")
            self.assertEqual(run.returncode, 0, run.stdout)
            collected = collect_bbs.read_jam(bbs.base_path(MAIL_AREA))
            self.assertEqual(len(collected), 1)
            msgid = [k for i, k in collected[0]["kludges"] if i == 4][0]
            send_bbs.write(bbs, MAIL_AREA, b"Night Owl", b"ann@example.org", b"Re: Gr\x81\xe1e",
                           b"\x01REPLY: " + msgid.encode("cp437") + b"\nDanke f\x81r die Gr\x81\xe1e\n")
            with smtp_sink.SmtpSink() as sink:
                run = bbs.qormail("-S", "-C%d" % MAIL_AREA, "-A%d" % MAIL_AREA, "-P", "-I127.0.0.1:%d" % sink.port,
                                  "-Ebbs.example")
                self.assertEqual(run.returncode, 0, run.stdout)
                got = sink.wait_for(1)
            head, _, body = got[0]["data"].partition(b"\r\n\r\n")
            lines = head.split(b"\r\n")
            self.assertIn(b"In-Reply-To: <orig-1@example.org>", lines)
            self.assertIn(b"References: <orig-1@example.org>", lines)
            self.assertEqual(body, "Danke für die Grüße\r\n".encode("utf-8"))
        finally:
            server.close()
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
