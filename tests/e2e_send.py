#!/usr/bin/python3
"""Sending mail end to end: messages written on a BBS are scanned by
qormail -S into emailout.qor and posted with -P to a real SMTP server
(aiosmtpd) on 127.0.0.1. Checks the envelope and the exact DATA bytes
(kludges dropped or visible, a 78-character line, dot-stuffing, the
disclaimer), two messages on one connection, 550 and 451 recipients, the
21st failure purged, a second scan that adds nothing, a server that closes
after its greeting (exit 250), a refused connection (exit 255), HELO
without -E, a long sender line, a recipient with CR LF inside of which
nothing reaches the server, a stop signal while the server takes a message,
and a purge work file left from a purge that died."""

import os
import re
import signal
import socket
import tempfile
import time
import unittest

from peers import collect_bbs, send_bbs, smtp_sink

AREA = 5


class Sending(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="e2e-send-")
        self.bbs = collect_bbs.Bbs(self.tmp.name, sysop="Sysop Sam", areas={AREA: "Email"})

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, frm, to, subject, text=b"Hello.\n"):
        send_bbs.write(self.bbs, AREA, frm, to, subject, text)

    def run_mail(self, *args):
        r = self.bbs.qormail(*args)
        return r.returncode, r.stdout.decode("cp437")

    def test_exact_message_and_disclaimer(self):
        text = (b"First line\n"
                b"\x01CHRS: IBMPC 2\n"
                b"\x01TZUTC:0100\n"
                b"\x01X-LOCAL: kept\n"
                + b"7" * 78 + b"\n"
                b".\n"
                b".starts with a dot\n"
                b"\n"
                b"Last line\n")
        self.write(b"Night Owl", b"friend@example.org", b"The subject", text)
        disclaimer = os.path.join(self.bbs.work, "disclaimer.txt")
        with open(disclaimer, "wb") as f:
            f.write(b"-- \nSent from the Test BBS\n.end\n")
        code, out = self.run_mail("-S", "-C%d" % AREA)
        self.assertEqual(code, 0, out)
        spool = send_bbs.outgoing(self.bbs)
        self.assertEqual(len(spool), 1)
        body = (b"First line\r\n"
                b"(TZUTC:0100)\r\n"
                b"(X-LOCAL: kept)\r\n"
                + b"7" * 78 + b"\r\n"
                b".\r\n"
                b".starts with a dot\r\n"
                b"\r\n"
                b"Last line\r\n")
        def header(text, sent=False):
            # The Message-ID is made from the message's MSGID serial.
            msgid = re.search(rb"\r\n(Message-ID: <[0-9a-f]{8}\.2-280-5@[^>]+>)\r\n", text)
            self.assertIsNotNone(msgid, text)
            return (b"Date: Tue, 22 Dec 2026 10:15:00 GMT\r\n"
                    b"From: \"Night Owl\" <night.owl@bbs.example>\r\n"
                    b"To: friend@example.org\r\n"
                    b"X-Mailer: QorBBS/OS2 v0.10.rc1\r\n"
                    b"Subject: The subject\r\n"
                    + msgid.group(1) + b"\r\n"
                    b"MIME-Version: 1.0\r\n"
                    b"Content-Type: text/plain; charset=us-ascii\r\n"
                    + (b"Content-Transfer-Encoding: 7bit\r\n" if sent else b"") +
                    b"\r\n")
        # Scanned without -E, so the address is the FTN form; the DATA check
        # below runs a fresh scan with -E.
        self.assertEqual(spool[0]["text"], header(spool[0]["text"]).replace(
            b"night.owl@bbs.example", b"Night.Owl@p0.f5.n280.z2.fidonet.org") + body)
        self.assertEqual(spool[0]["msgnum"], -1)
        self.assertEqual(spool[0]["area"], AREA)
        os.unlink(send_bbs.outgoing_path(self.bbs))

        self.write(b"Night Owl", b"friend@example.org", b"The subject", text)
        with smtp_sink.SmtpSink() as sink:
            code, out = self.run_mail("-S", "-C%d" % AREA, "-P", "-I127.0.0.1:%d" % sink.port,
                                      "-Ebbs.example", "-D" + disclaimer)
            self.assertEqual(code, 0, out)
            got = sink.wait_for(1)
            self.assertEqual(len(got), 1)
            m = got[0]
            self.assertEqual(m["helo"], "bbs.example")
            self.assertEqual(m["mail_from"], "night.owl@bbs.example")
            self.assertEqual(m["rcpt_tos"], ["friend@example.org"])
            self.assertEqual(m["data"], header(m["data"], sent=True) + body +
                             b"\r\n-- \r\nSent from the Test BBS\r\n.end\r\n")
            wire = sink.transcript()
            self.assertIn(b"\r\n..\r\n..starts with a dot\r\n", wire)
            self.assertIn(b"\r\n..end\r\n.\r\n", wire)
        self.assertIsNone(send_bbs.outgoing(self.bbs))
        self.assertIn("   (0 messages left in outbound)", out)

    def test_two_on_one_connection_refusals_and_second_scan(self):
        self.write(b"Night Owl", b"one@example.org", b"first")
        self.write(b"Night Owl", b"gone@example.org", b"refused for good")
        self.write(b"Night Owl", b"later@example.org", b"refused for now")
        self.write(b"Night Owl", b"two@example.org", b"second")
        with smtp_sink.SmtpSink(refuse={"gone@example.org": 550, "later@example.org": 451}) as sink:
            code, out = self.run_mail("-S", "-C%d" % AREA, "-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
            self.assertEqual(code, 0, out)
            got = sink.wait_for(2)
            self.assertEqual([m["rcpt_tos"] for m in got], [["one@example.org"], ["two@example.org"]])
            wire = sink.transcript()
            self.assertEqual(wire.count(b"EHLO bbs.example\r\n"), 4, "one EHLO per message")
            self.assertEqual(wire.count(b"QUIT\r\n"), 1, "all on one connection")
        self.assertIn("   Failed to send article #2 (code: 2)", out)
        self.assertIn("   Failed to send article #3 (code: 2)", out)
        self.assertIn("   (2 messages processed)", out)
        self.assertIn("   (2 messages left in outbound)", out)
        log = self.bbs.log()
        self.assertIn("Failed to send (SMTP) message #2", log)
        self.assertIn("Failed to send (SMTP) message #3", log)
        left = send_bbs.outgoing(self.bbs)
        self.assertEqual([e["tries"] for e in left], [1, 1])
        self.assertEqual([e["attribute"] for e in left], [0, 0])

        # A second scan appends nothing.
        before = open(send_bbs.outgoing_path(self.bbs), "rb").read()
        code, out = self.run_mail("-S", "-C%d" % AREA)
        self.assertEqual(open(send_bbs.outgoing_path(self.bbs), "rb").read(), before)

        # The 21st failure purges the entry with its log line; the other
        # one, which fails for the 2nd time, stays.
        send_bbs.set_tries(self.bbs, 0, 20)
        with smtp_sink.SmtpSink(refuse={"gone@example.org": 550, "later@example.org": 451}) as sink:
            code, out = self.run_mail("-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
        self.assertEqual(code, 0, out)
        self.assertIn("Email message #-1 purged - unable to send", self.bbs.log())
        left = send_bbs.outgoing(self.bbs)
        self.assertEqual(len(left), 1)
        self.assertIn(b"To: later@example.org", left[0]["text"])
        self.assertEqual(left[0]["tries"], 2)

        # Once the server takes it, the file is gone.
        with smtp_sink.SmtpSink() as sink:
            code, out = self.run_mail("-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
            self.assertEqual([m["rcpt_tos"] for m in sink.wait_for(1)], [["later@example.org"]])
        self.assertIsNone(send_bbs.outgoing(self.bbs))

    def test_helo_without_domain_and_long_sender(self):
        long_name = b"Bartholomew Maximilian Cunningham"  # 33 characters: a From line over 79
        self.write(long_name, b"\"Pal\" <pal@example.org>", b"no domain")
        with smtp_sink.SmtpSink(multiline_helo=True) as sink:
            code, out = self.run_mail("-S", "-C%d" % AREA, "-P", "-I127.0.0.1:%d" % sink.port)
            self.assertEqual(code, 0, out)
            got = sink.wait_for(1)
            self.assertEqual(len(got), 1, out)
        self.assertEqual(got[0]["helo"], socket.gethostname())
        self.assertEqual(got[0]["mail_from"], "Bartholomew.Maximilian.Cunningham@p0.f5.n280.z2.fidonet.org")
        self.assertEqual(got[0]["rcpt_tos"], ["pal@example.org"])

    def test_recipient_with_line_break_never_reaches_the_server(self):
        self.write(b"Night Owl", b"victim@example.org\r\nRCPT TO:<extra@evil.example>", b"injection")
        self.write(b"Eve\rMAIL FROM:<x@evil.example>", b"friend@example.org", b"bad sender")
        with smtp_sink.SmtpSink() as sink:
            code, out = self.run_mail("-S", "-C%d" % AREA, "-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
            self.assertEqual(code, 0, out)
            wire = sink.transcript()
            self.assertEqual(sink.messages(), [])
        self.assertNotIn(b"evil", wire)
        self.assertNotIn(b"victim", wire)
        self.assertNotIn(b"MAIL FROM", wire)
        self.assertIn("   Failed to send article #1 (code: 2)", out)
        self.assertIn("   Failed to send article #2 (code: 1)", out)
        log = self.bbs.log()
        self.assertIn("recipient address refused", log)
        self.assertIn("sender address refused", log)
        left = send_bbs.outgoing(self.bbs)
        self.assertEqual([e["tries"] for e in left], [1, 1])
        self.assertNotIn(b"\r\nRCPT", left[0]["text"], "the header line is not broken")

    def test_stop_signal_waits_for_the_mark(self):
        """SIGTERM while the server is taking a message: the run ends only
        after the message is marked sent, so the next post sends nothing."""
        self.write(b"Night Owl", b"one@example.org", b"first")
        self.write(b"Night Owl", b"two@example.org", b"second")
        code, out = self.run_mail("-S", "-C%d" % AREA)
        with smtp_sink.SmtpSink(data_delay=1.5) as sink:
            p = self.bbs.spawn_qormail("-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
            deadline = time.time() + 20
            while not os.path.exists(os.path.join(sink.dir, "data-000001")) and time.time() < deadline:
                time.sleep(0.02)
            p.send_signal(signal.SIGTERM)
            out = p.communicate(timeout=60)[0].decode("cp437")
            self.assertEqual(p.returncode, 255, out)
            self.assertEqual(len(sink.messages()), 1)
        self.assertIn("Stopped by SIGTERM", out)
        left = send_bbs.outgoing(self.bbs)
        self.assertEqual([e["attribute"] & 1 for e in left], [1, 0], "the first is marked sent")
        with smtp_sink.SmtpSink() as sink:
            code, out = self.run_mail("-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
            self.assertEqual([m["rcpt_tos"] for m in sink.wait_for(1)], [["two@example.org"]])
        self.assertIsNone(send_bbs.outgoing(self.bbs))

    def test_leftover_work_file_is_sent(self):
        """A purge work file left without its spool (a purge that died) is
        taken back at the next start and its mail goes out."""
        self.write(b"Night Owl", b"kept@example.org", b"in the work file")
        self.run_mail("-S", "-C%d" % AREA)
        os.rename(send_bbs.outgoing_path(self.bbs), os.path.join(self.bbs.work, "$$QOR$$.OUT"))
        with smtp_sink.SmtpSink() as sink:
            code, out = self.run_mail("-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
            self.assertEqual(code, 0, out)
            self.assertEqual([m["rcpt_tos"] for m in sink.wait_for(1)], [["kept@example.org"]])
        self.assertFalse(os.path.exists(os.path.join(self.bbs.work, "$$QOR$$.OUT")))
        self.assertIn("of an interrupted purge merged into emailout.qor (1 entries taken", self.bbs.log())

    def test_server_gone_and_refused_connection(self):
        self.write(b"Night Owl", b"one@example.org", b"waits")
        with smtp_sink.SmtpSink(close_after_greeting=True) as sink:
            code, out = self.run_mail("-S", "-C%d" % AREA, "-P", "-I127.0.0.1:%d" % sink.port)
        self.assertEqual(code, 250, out)
        self.assertIn("Connecting to 127.0.0.1, failed.", out)
        self.assertIn("SMTP server (127.0.0.1), disconnected client, aborting.", self.bbs.log())
        before = send_bbs.outgoing(self.bbs)
        self.assertEqual(len(before), 1)
        self.assertEqual(before[0]["tries"], 0)

        code, out = self.run_mail("-P", "-I127.0.0.1:%d" % smtp_sink.free_port())
        self.assertEqual(code, 255, out)
        self.assertIn("Unable to connect (Connection refused)", out)
        self.assertEqual(send_bbs.outgoing(self.bbs), before)
        self.assertFalse(os.path.exists(os.path.join(self.bbs.system, "runmail.lck")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
