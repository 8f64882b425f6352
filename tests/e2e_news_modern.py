"""qorserv -NEWS with what current readers send first, through Python's
nntplib: CAPABILITIES, OVER, HDR/XHDR, DATE and NEWNEWS; and the fair
shares of the service: a cap per address answered with 400, a reader that
dribbles bytes cut at the idle limit, a run of bad commands logged once."""

import datetime
import nntplib
import socket
import tempfile
import time
import unittest

from peers import news_bbs

HOST = "127.0.0.1"


class ModernReaderTest(news_bbs.ServedBbsCase):
    SERVER_ENV = {"QORSERV_NEWS_IDLE": "3", "QORSERV_NEWS_PER_HOST": "4"}

    @classmethod
    def seed(cls, bbs):
        w = bbs.write
        w(1, "Night Owl", "All", "Owls at night", "Who is awake?\nI am.\n", date="12-20-26")
        w(1, "Sysop Sam", "Night Owl", "For the owl", "secret note\n", private=True, date="12-21-26")
        w(1, "Low User", "All", "Re: Owls at night", "Me too.\n", date="12-22-26")
        w(2, "Sysop Sam", "All", "Closed news", "only for readers with access\n", date="12-22-26")

    def test_capabilities_change_with_the_login(self):
        n = nntplib.NNTP(HOST, self.bbs.port, timeout=10)  # sends CAPABILITIES on connect
        caps = n.getcapabilities()
        self.assertEqual(caps["VERSION"], ["2"])
        for label in ("READER", "POST", "HDR", "NEWNEWS"):
            self.assertIn(label, caps)
        self.assertEqual(caps["OVER"], ["MSGID"])
        self.assertEqual(caps["AUTHINFO"], ["USER"])
        self.assertEqual(caps["IMPLEMENTATION"], ["QorBBS", "news", "server", "0.10.rc1"])
        self.assertIn("NEWSGROUPS", caps["LIST"])
        n.login("Night Owl", "owl")  # nntplib asks for the capabilities again after the login
        self.assertNotIn("AUTHINFO", n.getcapabilities())
        n.quit()
        self.assertNotIn("Bad formed command (CAPABILITIES)", self.bbs.log())

    def test_over_hdr_and_xhdr(self):
        n = self.reader()
        _, count, first, last, _ = n.group("qor.general")
        over = n.over((first, last))[1]
        self.assertEqual([number for number, _ in over], [1, 3])  # 2 is private to the owl
        fields = dict(over[1][1])
        self.assertEqual(fields["subject"], "Re: Owls at night")
        self.assertEqual(fields["from"], "low.user@bbs.example")
        self.assertEqual(fields["references"], "")
        self.assertEqual(fields[":lines"], "1")
        _, article = n.article(3)
        sent = sum(len(line) + 2 for line in article.lines) + sum(1 for l in article.lines if l.startswith(b"."))
        self.assertEqual(int(fields[":bytes"]), sent)
        self.assertIn(b"Path: newsserver.qorbbs!not-for-mail", article.lines)
        mid = fields["message-id"]
        self.assertEqual(n.over(mid)[1][0][0], 0)
        self.assertEqual(n.xhdr("subject", "1-3")[1], [("1", "Owls at night"), ("3", "Re: Owls at night")])
        self.assertEqual(n.xhdr("message-id", mid)[1], [("0", mid)])
        resp, lines = n._longcmd("HDR :lines 1-")
        self.assertEqual(resp[:3], "225")
        self.assertEqual(lines, [b"1 2", b"3 1"])
        resp, lines = n._longcmd("XPAT Subject 1- Re:*")
        self.assertEqual(lines, [b"3 Re: Owls at night"])
        # by Message-ID from another group, and with no group selected at all
        fresh = self.reader()
        self.assertEqual(fresh.stat(mid)[1:], (0, mid))
        fresh.group("qor.readonly")
        self.assertEqual(fresh.body(mid)[1].lines, [b"Me too."])
        with self.assertRaises(nntplib.NNTPTemporaryError) as e:
            fresh.over((1, 5))
        self.assertEqual(str(e.exception)[:3], "423")

    def test_date_and_newnews(self):
        n = self.reader()
        before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0, tzinfo=None)
        server_date = n.date()[1]
        self.assertLess(abs((server_date - before).total_seconds()), 5)
        ids = n.newnews("qor.*", datetime.datetime(2026, 12, 21))[1]
        _, count, first, last, _ = n.group("qor.general")
        newest = dict(n.over((3, 3))[1][0][1])["message-id"]
        self.assertEqual(ids, [newest])  # not the private one, not the closed group
        owl = self.reader("Night Owl", "owl")
        self.assertEqual(len(owl.newnews("*", datetime.datetime(2026, 12, 21))[1]), 3)
        self.assertEqual(owl.newnews("qor.general", datetime.datetime(2027, 6, 1))[1], [])
        self.assertEqual(n.newgroups(datetime.datetime(2026, 1, 1))[1], [])
        groups = n.descriptions("qor.*")[1]
        self.assertEqual(groups["qor.general"], "General")
        self.assertEqual([g.group for g in n.list("qor.c*")[1]], ["qor.closed"])

    def test_a_cap_per_address(self):
        held = [socket.create_connection((HOST, self.bbs.port), timeout=10) for _ in range(4)]
        try:
            for s in held:
                self.assertTrue(s.recv(200).startswith(b"200 "))
            extra = socket.create_connection((HOST, self.bbs.port), timeout=10)
            self.assertEqual(extra.recv(200), b"400 Service temporarily unavailable - too many connections\r\n")
            self.assertEqual(extra.recv(200), b"")
            extra.close()
        finally:
            for s in held:
                s.close()
        self.assertIn("[NEWSSRV] [127.0.0.1] Too many connections from this address", self.bbs.log())
        time.sleep(0.5)
        self.reader()  # room again once they are gone

    def test_a_dribbling_reader_is_cut_at_the_idle_limit(self):
        s = socket.create_connection((HOST, self.bbs.port), timeout=10)
        s.recv(200)
        started = time.time()
        gone = False
        for c in b"GROUP qor.general and on and on and on":
            try:
                s.sendall(bytes([c]))
            except OSError:
                gone = True
                break
            s.settimeout(0.5)
            try:
                if s.recv(200) == b"":
                    gone = True
                    break
            except socket.timeout:
                pass
        s.close()
        self.assertTrue(gone)
        self.assertLess(time.time() - started, 6)

    def test_bad_commands_logged_once_with_a_count(self):
        s = socket.create_connection((HOST, self.bbs.port), timeout=10)
        s.recv(200)
        s.sendall(b"\x1b[2J\x1b[H junk\r\n" + b"".join(b"noise %d\r\n" % i for i in range(50)) + b"QUIT\r\n")
        reply = b""
        while True:
            data = s.recv(65536)
            if not data:
                break
            reply += data
        s.close()
        self.assertEqual(reply.count(b"500 Command not recognized\r\n"), 51)
        time.sleep(0.3)
        log = self.bbs.log()
        self.assertIn("Bad formed command (\\x1B[2J\\x1B[H)", log)
        self.assertNotIn("\x1b", log)
        self.assertNotIn("(NOISE)", log)
        self.assertIn("Bad formed commands in this session: 51", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
