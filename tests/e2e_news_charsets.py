#!/usr/bin/python3
"""News and character sets end to end, with Python's nntplib as the reader:
BBS messages served in UTF-8 with their MIME lines and encoded subjects; a
character map of writmaps.dat (written by qorsetup) still gives its own
bytes; posts in a declared charset stored in the BBS set under its CHRS
kludge. One table of posts with the bytes the base must hold."""

import nntplib
import os
import shutil
import subprocess
import tempfile
import unittest

from peers import dovecot, news_bbs
from peers.collect_bbs import qor_bin, read_jam

HOST = "127.0.0.1"

# (subject as posted, header lines, body lines as posted, stored subject, stored text lines)
POSTS = [
    (b"=?utf-8?q?Gr=C3=BC=C3=9Fe?=", [b"Content-Type: text/plain; charset=utf-8"],
     ["Grüße ╔═╗".encode("utf-8")], b"Gr\x81\xe1e", [b"Gr\x81\xe1e \xc9\xcd\xbb"]),
    (b"latin1", [b"Content-Type: text/plain; charset=ISO-8859-1"], [b"\xe4\xf6\xfc 10 \xa3"],
     b"latin1", [b"\x84\x94\x81 10 \x9c"]),
    (b"koi8", [b"Content-Type: text/plain; charset=koi8-r"], [b"\xf0\xd2\xc9"], b"koi8", [b"???"]),
    (b"qp", [b"Content-Type: text/plain; charset=utf-8", b"Content-Transfer-Encoding: quoted-printable"],
     [b"soft=", b"ly =C3=A4"], b"qp", [b"softly \x84"]),
    (b"undeclared", [], ["ä".encode("utf-8"), b"\xe4"], b"undeclared", [b"\x84", b"\x84"]),
]


class NewsCharsets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qnc.")
        cls.bbs = news_bbs.NewsBbs(cls.tmp)
        # The subject as CP437 bytes on the command line.
        cls.bbs.write(1, "Night Owl", "All", b"Gr\x81\xe1e".decode("utf-8", "surrogateescape"),
                      "\u00e4\u00f6\u00fc \u2554\u2550\u2557\n")
        cls.server = cls.bbs.server()
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def reader(self):
        n = nntplib.NNTP(HOST, self.bbs.port, readermode=True, timeout=10)
        self.addCleanup(n.quit)
        n.login("Night Owl", "owl")
        return n

    def test_articles_are_served_in_utf8(self):
        n = self.reader()
        n.group("qor.general")
        _, art = n.article("1")
        head = art.lines[:art.lines.index(b"")]
        body = art.lines[art.lines.index(b"") + 1:]
        for line in (b"MIME-Version: 1.0", b"Content-Type: text/plain; charset=utf-8",
                     b"Content-Transfer-Encoding: 8bit", b"Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?="):
            self.assertIn(line, head)
        self.assertEqual(body, ["äöü ╔═╗".encode("utf-8")])
        _, overviews = n.over((1, 1))
        self.assertEqual(overviews[0][1]["subject"], "=?utf-8?q?Gr=C3=BC=C3=9Fe?=")

    def test_post_table(self):
        n = self.reader()
        for subject, headers, body, _s, _t in POSTS:
            n.post([b"From: Night Owl <owl@nest.example>", b"Newsgroups: qor.general", b"Subject: " + subject]
                   + headers + [b""] + body)
        stored = {m["subject"].encode("cp437"): m for m in read_jam(os.path.join(self.bbs.system, "msgbase", "area1"))}
        for subject, _h, _b, want_subject, want_text in POSTS:
            with self.subTest(want_subject):
                m = stored.get(want_subject)
                self.assertIsNotNone(m, "%r not among %r" % (want_subject, list(stored)))
                self.assertIn((2000, "CHRS: CP437 2"), m["kludges"])
                text = [line.encode("cp437") for line in m["text"] if not line.startswith("\x01")]
                self.assertEqual(text[:len(want_text)], want_text)
                self.assertFalse(any(line.startswith("\x01RFC850-Content-") for line in m["text"]))
        # Read back, the post is UTF-8 again.
        n.group("qor.general")
        _, art = n.article(str(len(stored)))
        self.assertIn(b"Content-Type: text/plain; charset=utf-8", art.lines)


class CollectedMailInNews(unittest.TestCase):
    """A collected mail whose attachment stayed in the text (no file area) is
    served with its own multipart structure, its text part in UTF-8."""

    def test_multipart_kept(self):
        tmp = tempfile.mkdtemp(prefix="qnm.")
        pop = dovecot.Pop3Server(users={"bbs": "secret"})
        try:
            bbs = news_bbs.NewsBbs(tmp)
            pop.seed("bbs", [b"From: Ann <ann@example.org>\r\nTo: night.owl@bbs.example\r\nSubject: parts\r\n"
                             b"Date: Tue, 22 Dec 2026 04:30:00 +0000\r\nMIME-Version: 1.0\r\n"
                             b"Content-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\n"
                             b"Content-Type: text/plain; charset=utf-8\r\n\r\nGr\xc3\xbc\xc3\x9fe\r\n--zz\r\n"
                             b"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n"
                             b"Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--zz--\r\n"])
            pop.start()
            r = subprocess.run([os.path.join(qor_bin(), "qormail"), "-R", "-T", "-A1", "-H127.0.0.1:%d" % pop.port,
                                "-Ubbs@secret"], cwd=bbs.system, env=bbs.env(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            self.assertEqual(r.returncode, 0, r.stdout)
            with bbs.server():
                n = nntplib.NNTP(HOST, bbs.port, readermode=True, timeout=10)
                n.login("Night Owl", "owl")
                n.group("qor.general")
                _, art = n.article("1")
                n.quit()
            head = art.lines[:art.lines.index(b"")]
            body = art.lines[art.lines.index(b"") + 1:]
            self.assertIn(b'Content-Type: multipart/mixed; boundary="zz"', head)
            self.assertNotIn(b"Content-Type: text/plain; charset=utf-8", head)
            self.assertIn(b"Content-Type: text/plain; charset=utf-8", body)
            self.assertIn("Grüße".encode("utf-8"), body)
            self.assertIn(b"JVBERi0xLjQK", body)
        finally:
            pop.close()
            shutil.rmtree(tmp, ignore_errors=True)


class NewsWithCharacterMaps(unittest.TestCase):
    """A writmaps.dat map from a qorsetup description keeps its bytes."""

    def test_map_applies(self):
        tmp = tempfile.mkdtemp(prefix="qnm.")
        try:
            bbs = news_bbs.NewsBbs(tmp)
            description = os.path.join(tmp, "maps.txt")
            with open(description, "w") as f:
                f.write("[config.ra]\nSystemPath = .\n[charmap writmaps.dat]\nFrom = IBMPC\nTo = LATIN-1\n"
                        "Generate = yes\n")
            out = os.path.join(tmp, "maps")
            subprocess.run([os.path.join(qor_bin(), "qorsetup"), description, out], check=True, capture_output=True)
            shutil.copy(os.path.join(out, "writmaps.dat"), os.path.join(bbs.system, "writmaps.dat"))
            bbs.write(1, "Night Owl", "All", "Maps", "\u00e4\u00f6\u00fc\n")
            with bbs.server():
                n = nntplib.NNTP(HOST, bbs.port, readermode=True, timeout=10)
                n.group("qor.general")
                _, art = n.article("1")
                n.quit()
            self.assertIn(b"Content-Type: text/plain; charset=iso-8859-1", art.lines)
            self.assertEqual(art.lines[art.lines.index(b"") + 1:], [b"\xe4\xf6\xfc"])
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
