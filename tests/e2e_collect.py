#!/usr/bin/python3
"""Collecting mail end to end: a real POP3 server (dovecot) holds a mailbox,
qormail -R -T collects and tosses it, and the JAM areas and the server are
checked afterwards."""

import os
import shutil
import subprocess
import tempfile
import unittest

from peers import collect_bbs, dovecot

RECEIVED = ("Received: from mail.example.org (mail.example.org [192.0.2.1]) "
            "by bbs.example.org with ESMTP id 1234")
assert len(RECEIVED) == 100

RULES = """; forwarding rules of the test BBS
LEAVE "Mailing List"
FWD webmaster "Night Owl"
FWD webmaster "Sysop Sam" 6
ALTFIELD X-Original-To:
"""


def message(to, subject, headers=(), body="Hello there.\r\n"):
    head = ["From: Ann Example <ann@example.org>", "To: " + to, "Subject: " + subject,
            "Date: Tue, 22 Dec 2026 04:30:00 +0000",
            "Message-ID: <%s@example.org>" % subject.replace(" ", ".")]
    head += list(headers)
    return ("\r\n".join(head) + "\r\n\r\n" + body).encode("cp437")


BIG_BODY = "".join("Line %04d\r\n" % i for i in range(1, 7001))

MAILBOX = [
    message('"Night Owl" <night.owl@bbs.example>', "By address"),                 # 1
    message("Night Owl <x123@bbs.example>", "By name"),                          # 2
    message("Old Name <old.name@bbs.example>", "Forwarded user"),                # 3
    message("Jane Roe <jane.roe@elsewhere.example>", "Unknown", body="Who?\r\n"),  # 4
    message("Mailing List <list@lists.example>", "List"),                        # 5
    message("webmaster@bbs.example", "Webmaster"),                               # 6
    message("ghost@bbs.example", "Alt field",
            headers=["X-Original-To: night.owl@bbs.example"]),                   # 7
    message("night.owl@bbs.example", "Long header",
            headers=["Path: news.example!not-for-mail", RECEIVED, "X-Mailer: test-mailer"]),  # 8
    message("night.owl@bbs.example", "Big", body=BIG_BODY),                      # 9
]


class CollectEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qc.")
        cls.bbs = collect_bbs.Bbs(cls.root, sysop="Sysop Sam", areas={5: "Email", 6: "Webmaster"},
                                  users=[("Night Owl", "", ""), ("Sysop Sam", "", ""),
                                         ("Old Name", "", "New Name")])
        with open(os.path.join(cls.bbs.system, "mailfwd.ctl"), "w") as f:
            f.write(RULES)
        cls.server = dovecot.Pop3Server(users={"bbs": "secret"})
        cls.server.seed("bbs", MAILBOX)
        cls.server.start()
        cls.trace = os.path.join(cls.root, "pop3.trace")
        os.environ["QORMAIL_TRACE"] = cls.trace
        try:
            cls.run_ = cls.bbs.qormail("-R", "-T", "-A5", "-H127.0.0.1:%d" % cls.server.port,
                                       "-Ubbs@secret")
        finally:
            del os.environ["QORMAIL_TRACE"]
        cls.output = cls.run_.stdout.decode("utf-8")
        cls.area5 = collect_bbs.read_jam(cls.bbs.base_path(5))
        cls.area6 = collect_bbs.read_jam(cls.bbs.base_path(6))
        cls.by_subject = {}
        for m in cls.area5:
            cls.by_subject.setdefault(m["subject"], []).append(m)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.root, ignore_errors=True)

    def one(self, subject):
        got = self.by_subject.get(subject, [])
        self.assertEqual(len(got), 1, "messages with subject %r: got %d, want 1\n%s"
                         % (subject, len(got), self.output))
        return got[0]

    def test_run_ends_normally(self):
        self.assertEqual(self.run_.returncode, 0, self.output)
        self.assertIn("\u25a0 Done", self.output)
        self.assertIn("Collecting mail for 'bbs' (9 messages)", self.output)
        self.assertIn("(9 messages processed)", self.output)
        self.assertFalse(os.path.exists(os.path.join(self.bbs.work, "email_in.qor")),
                         "spool should be gone after the toss")

    def test_output_off_a_terminal_and_the_log_summary(self):
        # The counter is for terminals; a pipe gets the last number once, no backspaces.
        self.assertNotIn("\b", self.output)
        self.assertIn("Retrieving message #9\n", self.output)
        with open(self.bbs.log_file, encoding="cp437") as f:
            log = f.read()
        self.assertIn("Collecting completed (9 on server, 8 collected, 1 left on server, 0 failed)", log)
        self.assertIn("Tossing completed (9 articles processed)", log)

    def test_protocol_trace_holds_the_dialogue_but_no_password(self):
        with open(self.trace, "rb") as f:
            trace = f.read().decode("cp437")
        self.assertEqual(os.stat(self.trace).st_mode & 0o777, 0o600)
        self.assertRegex(trace, r"\d\d:\d\d:\d\d pop3 127\.0\.0\.1 > USER bbs\n")
        self.assertIn(" > PASS ****\n", trace)
        self.assertIn(" < +OK", trace)
        self.assertIn(" > QUIT\n", trace)
        self.assertNotIn("secret", trace)

    def test_areas_hold_every_message_once(self):
        subjects = sorted(m["subject"] for m in self.area5)
        self.assertEqual(subjects, sorted(["By address", "By name", "Forwarded user", "Unknown",
                                           "Webmaster", "Alt field", "Long header", "Big"]))
        self.assertEqual([(m["subject"], m["to"]) for m in self.area6],
                         [("Webmaster", "Sysop Sam")])

    def test_recipients(self):
        cases = [("By address", "night owl"), ("By name", "Night Owl"),
                 ("Forwarded user", "New Name"), ("Unknown", "Sysop Sam"),
                 ("Webmaster", "Night Owl"), ("Alt field", "night owl")]
        for subject, to in cases:
            m = self.one(subject)
            self.assertEqual(m["to"], to, "%s: got %r, want %r" % (subject, m["to"], to))
            self.assertEqual(m["from"], "Ann Example <ann@example.org>")
            self.assertTrue(m["attribute"] & 0x4, "%s: not private" % subject)
            self.assertTrue(m["attribute"] & 0x10, "%s: not marked sent" % subject)

    def test_bounce_note(self):
        text = self.one("Unknown")["text"]
        self.assertEqual(text[0], "** QorMAIL v0.10.rc1.")
        self.assertRegex(text[1], r"^\*\* Message forwarded at \d\d:\d\d - \d\d-[A-Z][a-z]{2}-\d{4}$")
        self.assertEqual(text[2:6], ["** Message originally to: Jane Roe",
                                     "** Forward reason: Unknown username", "", "Who?"])

    def test_header_lines_become_kludges(self):
        # Unmapped header lines travel as kludge lines (byte 1 first) in the text.
        m = self.one("Long header")
        want = ["\x01" + RECEIVED[:70], "\x01" + RECEIVED[70:79], "\x01" + RECEIVED[79:],
                "\x01X-Mailer: test-mailer", "Hello there."]
        self.assertEqual(m["text"], want)
        self.assertNotIn("not-for-mail", repr(m), "the Path: header must leave no trace")
        self.assertEqual([i for i, _ in m["kludges"]], [7, 4], "PID and MSGID subfields")

    def test_six_thousand_lines(self):
        # The message base takes 6000 lines: the mail is cut to fit, with a
        # note at its end, and the log names it.
        text = self.one("Big")["text"]
        self.assertEqual(len(text), 6000)
        self.assertEqual(text[0], "Line 0001")
        self.assertEqual(text[-4:], ["Line 5997", "", "** QorMAIL: this message was too long for the message base.",
                                     "** Its last 1003 line(s) were left out."])
        self.assertRegex(self.bbs.log(), r'! .*Message #9 \(from "Ann Example", subject "Big"\) is too long '
                                         r'for the message base: 0 line\(s\) cut short, its last 1003 line\(s\) left out')

    def test_left_on_server(self):
        left = self.server.messages("bbs")
        self.assertEqual(len(left), 1, "messages left on the server: %d" % len(left))
        self.assertIn(b"Subject: List", left[0])
        self.assertIn('Leaving message #5 on server (To: "list")', self.bbs.log())

    def test_jamdump_reads_the_area(self):
        tool = os.path.join(collect_bbs.qor_bin(), "jamdump")
        if not os.path.exists(tool):
            self.skipTest("jamdump not built")
        rc, out = self.bbs.jamdump(5)
        self.assertEqual(rc, 0, out)
        for subject in ("By address", "Long header", "Big"):
            self.assertIn(subject, out)

    def test_leave_rule_holds_on_next_run(self):
        again = self.bbs.qormail("-R", "-T", "-A5", "-H127.0.0.1:%d" % self.server.port,
                                 "-Ubbs@secret")
        self.assertEqual(again.returncode, 0)
        self.assertEqual(len(self.server.messages("bbs")), 1)
        # Alone on the server now, the message is number 1.
        self.assertIn('Leaving message #1 on server (To: "list")', self.bbs.log())
        self.assertEqual(len(collect_bbs.read_jam(self.bbs.base_path(5))), len(self.area5))


if __name__ == "__main__":
    unittest.main(verbosity=2)
