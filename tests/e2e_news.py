"""End-to-end tests of qorserv -NEWS with Python's nntplib as the reader
(and a raw socket where the exact bytes matter): reading, overviews,
logins, the access table, posting and its limits, idle readers, -STAT."""

import nntplib
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from peers import news_bbs
from peers.collect_bbs import qor_bin

HOST = "127.0.0.1"


class Raw:
    """A reader on a plain socket: one command, then its reply as it came."""

    def __init__(self, port):
        self.sock = socket.create_connection((HOST, port), timeout=10)
        self.buf = b""
        self.greeting = self.line()

    def line(self):
        while b"\r\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError(self.buf)
            self.buf += data
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line.decode("latin-1")

    def cmd(self, text):
        self.sock.sendall(text.encode("latin-1") + b"\r\n")
        return self.line()

    def text(self):
        lines = []
        while True:
            line = self.line()
            if line == ".":
                return lines
            lines.append(line)

    def pending(self, wait=0.3):
        """What arrives within wait seconds beyond what was read."""
        self.sock.settimeout(wait)
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
                self.buf += data
        except socket.timeout:
            pass
        self.sock.settimeout(10)
        extra, self.buf = self.buf, b""
        return extra

    def close(self):
        self.sock.close()


def posted_count(bbs, index):
    with open(os.path.join(bbs.system, "msgbase", "users.bbs"), "rb") as f:
        f.seek(index * 1016 + 960)
        return struct.unpack("<H", f.read(2))[0]


class NewsServerTest(news_bbs.ServedBbsCase):
    SERVER_ENV = {"QORSERV_NEWS_IDLE": "3"}

    @classmethod
    def seed(cls, bbs):
        w = bbs.write
        w(1, "Night Owl", "All", "Hello world", "first line\n.dotted\n.\nlast\n")
        w(1, "Sysop Sam", "Night Owl", "For the owl", "secret note\n", private=True)
        w(1, "Low User", "All", "Third", "abcdef\n")
        w(1, "Low User", "All", "S" * 300, "a subject longer than a line of 255\n")
        w(2, "Sysop Sam", "All", "Closed news", "only for readers with access\n")
        w(3, "Sysop Sam", "All", "Private area", "private area text\n")
        w(4, "Sysop Sam", "All", "Hidden", "not published\n")

    def test_greeting_and_small_commands_word_for_word(self):
        r = Raw(self.bbs.port)
        self.addCleanup(r.close)
        banner = "200 QorBBS news server running at Test BBS ready - posting allowed"
        self.assertEqual(r.greeting, banner)
        self.assertEqual(r.cmd("MODE READER"), banner)
        self.assertEqual(r.cmd("HELP"), "100 Help text follows")
        self.assertEqual(r.text(), ["ARTICLE [MessageID | Number]", "BODY    [MessageID | Number]",
                                    "HEAD    [MessageID | Number]", "STAT    [MessageID | Number]",
                                    "GROUP   newsgroup", "HELP", "LAST", "LIST", "NEXT", "XOVER"])
        self.assertEqual(r.cmd("LIST OVERVIEW.FMT"), "215 List of newsgroups follow")
        self.assertEqual(r.text(), ["Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:"])
        self.assertEqual(r.cmd("NEWGROUPS 261201 000000"), "231 List of new newsgroups follows")
        self.assertEqual(r.text(), [])
        self.assertEqual(r.cmd("NEWNEWS * 261201 000000"), "230 List of new articles follows")
        r.text()
        self.assertEqual(r.cmd("SLAVE"), "202 Slave status noted")
        for line in ("IHAVE <x@y>", "FROBNICATE", "XCRASH"):
            self.assertEqual(r.cmd(line), "500 Command not recognized", line)
        self.assertEqual(r.cmd("ARTICLE 1"), "412 No newsgroup has been selected")
        self.assertEqual(r.cmd("NEXT"), "412 No newsgroup has been selected")
        self.assertEqual(r.cmd("GROUP no.such.group"), "411 No such newsgroup")
        self.assertEqual(r.cmd("GROUP"), "411 No such newsgroup")
        self.assertEqual(r.cmd("GROUP qor.hidden"), "411 No such newsgroup")
        self.assertEqual(r.cmd("QUIT"), "205 Closing connection - don't forget to hug your Sysop today!")
        self.assertEqual(r.pending(), b"")
        self.assertIn("Bad formed command (FROBNICATE)", self.bbs.log())

    def test_list_group_and_articles(self):
        n = self.reader()
        groups = {g.group: g for g in n.list()[1]}
        self.assertNotIn("qor.hidden", groups)
        self.assertEqual((groups["qor.general"].last, groups["qor.general"].first, groups["qor.general"].flag),
                         ("4", "1", "y"))
        self.assertEqual(groups["qor.readonly"].flag, "n")
        self.assertEqual(groups["qor.fresh"][1:3], ("0", "0"))
        resp, count, first, last, name = n.group("QOR.General")
        self.assertEqual((resp, count, first, last), ("211 4 1 4 QOR.General", 4, 1, 4))
        _, art = n.article(1)
        text = b"\n".join(art.lines)
        self.assertIn(b"Subject: Hello world", text)
        self.assertIn(b"From: night.owl@bbs.example", text)
        self.assertIn(b"Newsgroups: qor.general", text)
        self.assertEqual(art.lines[art.lines.index(b"") + 1:], [b"first line", b".dotted", b".", b"last"])
        mid = art.message_id
        self.assertEqual(n.stat(mid)[1:], (1, mid))
        self.assertEqual(n.head(mid)[1].lines[2], b"Message-ID: " + mid.encode())
        self.assertEqual(n.body(3)[1].lines, [b"abcdef"])
        with self.assertRaises(nntplib.NNTPTemporaryError) as e:
            n.article(0)
        self.assertEqual(str(e.exception), "423 No article with that number")
        with self.assertRaises(nntplib.NNTPTemporaryError):
            n.head("notanumber")
        with self.assertRaises(nntplib.NNTPTemporaryError):
            n.article("<no-such@id>")
        # anonymous: the private message 2 is passed over by NEXT and refused by ARTICLE
        n.stat(1)
        self.assertEqual(n.next()[1], 3)
        with self.assertRaises(nntplib.NNTPTemporaryError):
            n.article(2)
        self.assertEqual(n.last()[1], 1)
        with self.assertRaises(nntplib.NNTPTemporaryError) as e:
            n.last()
        self.assertEqual(str(e.exception), "422 No previous or next article in this group")

    def test_overview_whole_lines_and_ranges(self):
        r = Raw(self.bbs.port)
        self.addCleanup(r.close)
        r.cmd("GROUP qor.general")
        self.assertEqual(r.cmd("XOVER 1-"), "224 Overview information follows")
        lines = r.text()
        self.assertEqual([l.split("\t")[0] for l in lines], ["1", "3", "4"])  # 2 is private
        long_line = lines[2].split("\t")
        self.assertEqual(len(long_line), 8)  # the number and the seven fields of LIST OVERVIEW.FMT
        self.assertEqual(long_line[1], "S" * len(long_line[1]))
        fields = lines[0].split("\t")
        self.assertEqual(fields[2], "night.owl@bbs.example")  # as the From line shows it
        r.cmd("ARTICLE 1")
        article = r.text()
        sent = sum(len(l) + 2 for l in article)  # the lines as sent, dot-stuffed, with CR LF
        self.assertEqual(fields[5:], ["", str(sent), "4"])
        r.cmd("XOVER")
        self.assertEqual([l.split("\t")[0] for l in r.text()], ["1"])
        r.cmd("XOVER 3")
        self.assertEqual([l.split("\t")[0] for l in r.text()], ["3"])
        r.cmd("XOVER 2-3")
        self.assertEqual([l.split("\t")[0] for l in r.text()], ["3"])
        n = self.reader()
        n.group("qor.general")
        self.assertEqual([a for a, _ in n.over((1, 4))[1]], [1, 3, 4])

    def test_logins(self):
        r = Raw(self.bbs.port)
        self.addCleanup(r.close)
        self.assertEqual(r.cmd("AUTHINFO USER sysop sam"), "381 More authentication information required")
        started = time.time()
        self.assertEqual(r.cmd("AUTHINFO PASS wrong"), "482 Authentication rejected")
        self.assertGreaterEqual(time.time() - started, 0.9)
        # the failed login as the sysop opens nothing
        r.cmd("GROUP qor.general")
        self.assertTrue(r.cmd("ARTICLE 2").startswith("423 "))
        self.assertEqual(r.cmd("AUTHINFO FOO"), "500 Command not recognized")
        r.cmd("AUTHINFO USER test bbs")  # the BBS's own name
        self.assertEqual(r.cmd("AUTHINFO PASS"), "482 Authentication rejected")
        r.cmd("AUTHINFO USER Night Owl")
        self.assertEqual(r.cmd("AUTHINFO PASS OWL"), "281 Authentication accepted")
        self.assertEqual(r.cmd("AUTHINFO USER Sysop Sam"), "502 Command unavailable")
        self.assertTrue(r.cmd("ARTICLE 2").startswith("220 2 "))
        r.text()
        log = self.bbs.log()
        self.assertIn("User failed to logon (SYSOP SAM)", log)
        self.assertIn("User NIGHT OWL authenticated", log)
        self.assertNotIn("wrong", log)
        # a user without a password and marker 0 comes in with any password
        n = self.reader("Open Door", "anything")
        self.assertEqual(n.group("qor.general")[0][:3], "211")

    def test_access_table(self):
        anonymous, owl, low, sysop = None, ("Night Owl", "owl"), ("Low User", "low"), ("Sysop Sam", "secret")
        cases = [
            # who, group, command, expected reply code
            (anonymous, "qor.general", "ARTICLE 2", "423"),  # private message to the owl
            (owl, "qor.general", "ARTICLE 2", "220"),
            (low, "qor.general", "ARTICLE 2", "423"),
            (sysop, "qor.general", "ARTICLE 2", "220"),      # the area's sysop
            (anonymous, "qor.closed", "ARTICLE 1", "480"),
            (anonymous, "qor.closed", "XOVER 1-", "480"),
            (anonymous, "qor.closed", "NEXT", "480"),
            (anonymous, "qor.closed", "STAT 1", "480"),
            (low, "qor.closed", "ARTICLE 1", "480"),         # security 10 < 100
            (owl, "qor.closed", "ARTICLE 1", "220"),
            (anonymous, "qor.private", "ARTICLE 1", "480"),
            (anonymous, "qor.private", "XOVER 1-", "480"),
            (anonymous, "qor.private", "LAST", "480"),
            (low, "qor.private", "ARTICLE 1", "220"),
            (anonymous, "qor.fresh", "ARTICLE 1", "423"),    # a base never created: empty group
            (anonymous, "qor.fresh", "XOVER 1-", "224"),
            (anonymous, "qor.fresh", "NEXT", "420"),
        ]
        for who, group, command, expected in cases:
            with self.subTest(who=who, group=group, command=command):
                r = Raw(self.bbs.port)
                if who:
                    r.cmd("AUTHINFO USER " + who[0])
                    self.assertEqual(r.cmd("AUTHINFO PASS " + who[1])[:3], "281")
                self.assertEqual(r.cmd("GROUP " + group)[:3], "211")
                reply = r.cmd(command)
                self.assertEqual(reply[:3], expected, reply)
                if reply[:3] in ("220", "224"):
                    r.text()
                self.assertEqual(r.cmd("QUIT")[:3], "205")
                self.assertEqual(r.pending(0.1), b"")
                r.close()
        self.assertIn("Reading of Closed denied - not authorized", self.bbs.log())
        self.assertIn("(trying to read private area)", self.bbs.log())
        self.assertIn("(reading private msg not for user)", self.bbs.log())

    def post_raw(self, r, lines):
        self.assertEqual(r.cmd("POST"), "340 Send article to be posted. End with <CR-LF>.<CR-LF>")
        r.sock.sendall(b"".join(l + b"\r\n" for l in lines) + b".\r\n")
        return r.line()

    def test_post_table(self):
        def article(group, subject=b"Posted", extra=()):
            return [b"From: Night Owl <owl@nest.example>", b"Newsgroups: " + group, b"Subject: " + subject,
                    *extra, b"", b"body"]

        owl = ("Night Owl", "owl")
        low = ("Low User", "low")
        cases = [
            (None, article(b"qor.readonly"), "440"),
            (None, article(b"qor.allowed"), "480"),
            (low, article(b"qor.allowed"), "440"),          # not on the allow list
            (owl, article(b"QOR.ALLOWED"), "240"),          # the list is the group's own name
            (None, article(b"no.such.group"), "441"),       # nothing stored: not reported as posted
            (None, [b"From: x", b"Newsgroups: qor.general", b"", b"no subject"], "441"),
            (low, article(b"qor.closed"), "480"),
            (None, article(b"qor.general,no.such.group", b"Two groups"), "240"),
        ]
        for who, lines, expected in cases:
            with self.subTest(who=who, lines=lines[1]):
                r = Raw(self.bbs.port)
                if who:
                    r.cmd("AUTHINFO USER " + who[0])
                    r.cmd("AUTHINFO PASS " + who[1])
                self.assertEqual(self.post_raw(r, lines)[:3], expected)
                self.assertEqual(r.cmd("DATE")[:4], "111 ")  # still in step
                self.assertEqual(r.pending(0.1), b"")
                r.close()
        self.assertEqual(self.bbs.jamdump(1).count("subject: Two groups"), 1)
        self.assertIn("subject: Posted", self.bbs.jamdump(7))

    def test_post_with_nntplib_and_read_back(self):
        before = posted_count(self.bbs, 1)
        n = self.reader("Night Owl", "owl")
        n.post([b"From: Night Owl <owl@nest.example>", b"Newsgroups: qor.general", b"Subject: From nntplib",
                b"Message-ID: <../../escape@nest.example>", b"Organization: The Nest", b"", b".starts with a dot",
                b"..two dots", b"."])
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "escape@nest.example>")))
        n.post([b"From: Night Owl <owl@nest.example>", b"Newsgroups: qor.general", b"Subject: Same id again",
                b"Message-ID: <../../escape@nest.example>", b"", b"second"])
        self.assertEqual(posted_count(self.bbs, 1), before + 2)
        n.group("qor.general")
        _, art = n.article("<../../escape@nest.example>")
        head = art.lines[:art.lines.index(b"")]
        self.assertEqual(head[6], b"Organization: The Nest")  # after the six generated lines
        self.assertEqual(art.lines[art.lines.index(b"") + 1:], [b".starts with a dot", b"..two dots", b"."])
        dump = self.bbs.jamdump(1)
        self.assertIn("subject: Same id again", dump)
        self.assertIn("TID: QorBBS news server", dump)
        self.assertIn("ORIG-IP: 127.0.0.1", dump)
        # an identifier whose kludge line is longer than 80 is read whole and served again
        # (a JAM base keeps 100 characters of a MSGID: address, "@NEWSSRV" and the identifier)
        long_id = b"<" + b"i" * 70 + b"@nest.example>"
        n.post([b"From: Owl", b"Newsgroups: qor.general", b"Subject: Long id", b"Message-ID: " + long_id, b"",
                b"x"])
        _, count, first, last, _ = n.group("qor.general")
        self.assertEqual(n.stat(long_id.decode())[1], last)
        self.assertIn(long_id.decode(), n.over((last, last))[1][0][1]["message-id"])
        leftovers = [f for f in os.listdir(self.bbs.system) if f.endswith(".$$$") or f.startswith("post-")]
        self.assertEqual(leftovers, [])

    def test_post_creates_a_missing_base_and_big_posts_are_refused(self):
        r = Raw(self.bbs.port)
        self.addCleanup(r.close)
        r.cmd("AUTHINFO USER Night Owl")
        r.cmd("AUTHINFO PASS owl")
        reply = r.cmd("GROUP qor.fresh")
        if reply.startswith("211 0"):
            self.assertEqual(reply, "211 0 0 0 qor.fresh")
        big = [b"From: Owl", b"Newsgroups: qor.fresh", b"Subject: Too big", b""] + [b"x" * 1000] * 5300
        self.assertEqual(self.post_raw(r, big), "441 Posting failed")
        self.assertEqual(self.post_raw(r, [b"From: Owl", b"Newsgroups: qor.fresh", b"Subject: First", b"",
                                           b"hello"]), "240 Article posted OK")
        self.assertEqual(r.cmd("GROUP qor.fresh")[:6], "211 1 ")
        self.assertNotIn("Too big", self.bbs.jamdump(5))
        # an article never ended by its header: "." ends it all the same
        self.assertEqual(self.post_raw(r, [b"Subject: only a header"]), "441 Posting failed")

    def test_idle_reader_and_reader_that_stops_reading(self):
        r = Raw(self.bbs.port)
        r.cmd("GROUP qor.general")
        r.sock.sendall(b"\r\n")  # an empty line does not restart the timer
        time.sleep(4.5)
        self.assertEqual(r.pending(0.5), b"")
        with self.assertRaises((EOFError, OSError)):
            r.cmd("STAT 1")
        r.close()
        self.assertIn("Connection timedout", self.bbs.log())
        # a reader that sends commands and never reads is let go; the server lives on
        s = socket.create_connection((HOST, self.bbs.port))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(b"GROUP qor.general\r\n" + b"ARTICLE 1\r\n" * 20000)
        time.sleep(5)
        s.close()
        n = self.reader()
        self.assertEqual(n.group("qor.general")[0][:3], "211")

    def test_post_cut_off_or_silent_stores_nothing(self):
        # the connection goes in the middle of the body: nothing is stored
        r = Raw(self.bbs.port)
        r.cmd("POST")
        r.sock.sendall(b"From: a\r\nNewsgroups: qor.general\r\nSubject: Cut off\r\n\r\nhalf a body\r\n")
        time.sleep(0.3)
        r.close()
        # a reader that falls silent in the header is let go after the idle time
        r = Raw(self.bbs.port)
        r.cmd("POST")
        r.sock.sendall(b"From: a\r\nNewsgroups: qor.general\r\nSubject: Silent\r\n")
        time.sleep(4.5)
        self.assertEqual(r.pending(0.5), b"")
        with self.assertRaises((EOFError, OSError)):
            r.cmd("")
            r.cmd("QUIT")
        r.close()
        dump = self.bbs.jamdump(1)
        self.assertNotIn("Cut off", dump)
        self.assertNotIn("Silent", dump)

    def test_stat_report(self):
        r = subprocess.run([os.path.join(qor_bin(), "qorserv"), "-STAT"], cwd=self.bbs.system, env=self.bbs.env(),
                           capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stdout)
        with open(os.path.join(self.bbs.system, "nwsstat.txt"), "rb") as f:
            lines = f.read().decode("cp437").split("\r\n")
        self.assertEqual(lines[0], "QorBBS NEWSSRV Statistics file.")
        self.assertEqual(lines[7], "Group name".ljust(50) + "Read#  Write  Deny#")
        self.assertEqual(lines[8], "-" * 79)
        self.assertTrue(any(l.startswith("qor.general".ljust(50)) for l in lines))
        self.assertTrue(lines[-2].startswith("Totals"))
        with tempfile.TemporaryDirectory() as empty:
            r = subprocess.run([os.path.join(qor_bin(), "qorserv"), "-STAT"], cwd=empty, env=self.bbs.env(),
                               capture_output=True, timeout=30)
            self.assertIn(b"Unable to open: nwsgroup.sta", r.stdout)
            self.assertEqual(os.listdir(empty), [])


class ListNeedsLoginTest(unittest.TestCase):
    def test_list_needs_login_answers_480_alone(self):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = news_bbs.NewsBbs(tmp, list_needs_login=True)
            with bbs.server():
                r = Raw(bbs.port)
                self.assertEqual(r.cmd("LIST"), "480 Authentication required")
                self.assertEqual(r.cmd("SLAVE")[:3], "202")
                r.cmd("AUTHINFO USER Low User")
                r.cmd("AUTHINFO PASS low")
                self.assertEqual(r.cmd("LIST")[:3], "215")
                groups = [l.split()[0] for l in r.text()]
                self.assertNotIn("qor.closed", groups)  # access level 3 without read access
                self.assertIn("qor.general", groups)
                r.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
