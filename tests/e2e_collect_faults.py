#!/usr/bin/python3
"""Collecting mail when things go wrong: the POP3 server dies in the middle of
a message, a message is larger than the buffer, qormail is stopped or killed
while it tosses, the login is refused. No mail may be lost or posted twice."""

import os
import shutil
import signal
import tempfile
import time
import unittest

from peers import collect_bbs, dovecot
from peers.scripted_pop3 import Pop3, message


class Faults(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qf.")
        self.bbs = collect_bbs.Bbs(self.root, sysop="Sysop Sam", areas={5: "Email"},
                                   users=[("Night Owl", "", ""), ("Sysop Sam", "", "")])

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def collect(self, port, *extra):
        return self.bbs.qormail("-R", "-T", "-A5", "-H127.0.0.1:%d" % port, "-Ubbs@secret",
                                *extra, timeout=300)

    def subjects(self):
        return sorted(m["subject"] for m in collect_bbs.read_jam(self.bbs.base_path(5)))

    def test_server_dies_during_retrieval(self):
        first = message("night.owl@bbs", "First")
        second = message("night.owl@bbs", "Second", body="x" * 70 + "\r\n" * 200)
        srv = Pop3([first, ("cut", second)])
        try:
            r = self.collect(srv.port)
            out = r.stdout.decode("cp437")
            self.assertEqual(r.returncode, 0, out)
            self.assertEqual(self.subjects(), ["First"], out)
            self.assertNotIn("DELE 2", srv.commands)
            self.assertIn("ended early", self.bbs.log())
            # The server comes back with the whole message: it arrives now.
            srv.messages[-1] = second
            r = self.collect(srv.port)
            # "First" was spooled before, but its DELE never took effect (no
            # QUIT): it is known by its id and deleted, not spooled again.
            self.assertEqual(self.subjects(), ["First", "Second"], r.stdout.decode("cp437"))
            self.assertIn("Message #1 was collected before, deleting it on server", self.bbs.log())
            self.assertEqual(srv.messages, [])
        finally:
            srv.close()

    def test_message_over_the_limit_stays_on_server(self):
        big = message("night.owl@bbs", "Too big", body=("y" * 78 + "\r\n") * 70000)
        self.assertGreater(len(big), 5 * 1024 * 1024)
        small = message("night.owl@bbs", "Small")
        # The listing understates it: it is downloaded, found too large and left.
        srv = Pop3([big, small], size=lambda n, data: 1000)
        try:
            r = self.collect(srv.port)
            out = r.stdout.decode("cp437")
            self.assertEqual(r.returncode, 0, out)
            self.assertEqual(self.subjects(), ["Small"])
            self.assertNotIn("DELE 1", srv.commands)
            self.assertEqual(len(srv.messages), 1)
            log = self.bbs.log()
            self.assertRegex(log, r'! .*Message #1 .*"Too big".* left on server', log)
        finally:
            srv.close()

    def test_no_bounce_user_leaves_unknown_mail(self):
        srv = Pop3([message("Jane Roe <jane@elsewhere>", "Unknown"),
                            message("night.owl@bbs", "Known")])
        try:
            r = self.collect(srv.port, "-B")
            out = r.stdout.decode("cp437")
            self.assertEqual(r.returncode, 0, out)
            self.assertEqual(self.subjects(), ["Known"])
            self.assertNotIn("DELE 1", srv.commands)
            self.assertEqual(len(srv.messages), 1)
            self.assertRegex(self.bbs.log(), r'! .*Message #1 for unknown recipient "Jane Roe" left on server')
        finally:
            srv.close()

    def collect_only(self, port, *extra):
        return self.bbs.qormail("-R", "-A5", "-H127.0.0.1:%d" % port, "-Ubbs@secret",
                                *extra, timeout=300)

    def test_reused_ids_never_delete_new_mail(self):
        # Sequential ids, as some servers give them: id 1 is a new message in
        # every session whose QUIT went through.
        srv = Pop3([message("night.owl@bbs", "A"), message("night.owl@bbs", "B")],
                   uid=lambda n, data: "%d" % n)
        try:
            r = self.collect_only(srv.port)
            self.assertEqual(r.returncode, 0, r.stdout.decode("cp437"))
            self.assertEqual(srv.messages, [])
            srv.messages = [message("night.owl@bbs", "C"), message("night.owl@bbs", "D")]
            r = self.collect(srv.port)
            self.assertEqual(self.subjects(), ["A", "B", "C", "D"], r.stdout.decode("cp437"))
            self.assertNotIn("collected before", self.bbs.log())
            self.assertFalse(os.path.exists(os.path.join(self.bbs.work, "email_in.uid")))
        finally:
            srv.close()

    def test_unsettled_session_and_a_reused_id(self):
        # The session that spooled "A" never reached QUIT; the server then
        # has "A" again and gives new mail the id "A" had.
        a = message("night.owl@bbs", "A")
        srv = Pop3([a, ("cut", message("night.owl@bbs", "B", body="x\r\n" * 500))],
                   uid=lambda n, data: "%d" % n)
        try:
            self.collect(srv.port)
            self.assertEqual(self.subjects(), ["A"])
            srv.messages = [message("night.owl@bbs", "New under id 1"), a]
            r = self.collect(srv.port)
            out = r.stdout.decode("cp437")
            # "A" (now #2, id 2) is not the spooled one by its id: it comes as
            # new, as the server asks; the new mail under id 1 is not lost.
            self.assertIn("New under id 1", self.subjects(), out)
            self.assertEqual(srv.messages, [])
        finally:
            srv.close()

    def test_oversize_mail_is_not_downloaded_and_the_sysop_told_once(self):
        big = message("night.owl@bbs", "Huge attachment", body=("z" * 998 + "\r\n") * 5300)
        self.assertGreater(len(big), 5 * 1024 * 1024)
        srv = Pop3([big, message("night.owl@bbs", "Small")])
        try:
            for _ in range(2):
                r = self.collect(srv.port)
                self.assertEqual(r.returncode, 0, r.stdout.decode("cp437"))
            self.assertNotIn("RETR 1", srv.commands)
            self.assertIn("TOP 1 0", srv.commands)
            self.assertEqual(len(srv.messages), 1)
            area = collect_bbs.read_jam(self.bbs.base_path(5))
            notices = [m for m in area if m["subject"] == "Mail left on server: too large"]
            self.assertEqual(len(notices), 1, [m["subject"] for m in area])
            self.assertEqual(notices[0]["to"], "Sysop Sam")
            text = "\n".join(notices[0]["text"])
            self.assertIn("Ann", text)
            self.assertIn("Huge attachment", text)
            self.assertIn("%d bytes" % len(big), text)
            log = self.bbs.log()
            self.assertRegex(log, r'! .*Message #1 \(from "Ann", subject "Huge attachment"\) is larger than '
                                  r'5 MiB \(\d+ bytes\), left on server')
        finally:
            srv.close()

    def test_endless_message_ends_the_session(self):
        srv = Pop3([message("night.owl@bbs", "First"),
                    ("endless", message("night.owl@bbs", "Endless")),
                    message("night.owl@bbs", "Third")])
        try:
            start = time.time()
            r = self.collect(srv.port)
            self.assertEqual(r.returncode, 0, r.stdout.decode("cp437"))
            self.assertLess(time.time() - start, 120)
            self.assertRegex(self.bbs.log(), r"! .*Message #2 goes on past 64 MiB without an end, left on server")
            self.assertNotIn("QUIT", srv.commands, "no QUIT into a stream out of step")
            self.assertEqual(self.subjects(), ["First"])
            # The server mends its ways: nothing is doubled, nothing lost.
            srv.messages[1] = message("night.owl@bbs", "Endless")
            r = self.collect(srv.port)
            self.assertEqual(self.subjects(), ["Endless", "First", "Third"], r.stdout.decode("cp437"))
            self.assertEqual(srv.messages, [])
        finally:
            srv.close()

    def test_flood_before_login_is_bounded(self):
        srv = Pop3([message("night.owl@bbs", "Never")], greeting_flood=3 * 1024 * 1024)
        try:
            start = time.time()
            r = self.collect(srv.port)
            self.assertEqual(r.returncode, 250, r.stdout.decode("cp437"))
            self.assertLess(time.time() - start, 60)
            self.assertIn("POP3 server (127.0.0.1) sends without a pause, aborting.", self.bbs.log())
            self.assertEqual(len(srv.messages), 1)
        finally:
            srv.close()

    def test_stray_cr_and_nul_as_received(self):
        text = (b"From: Ann <ann@example.org>\r\nSubject: Stray\r\r\nX-Note: a\rb\r\n"
                b"To: night.owl@bbs\r\n\r\nbody one\r\r\nNUL\0here\r\nlast\r\n")
        srv = Pop3([text])
        try:
            r = self.collect_only(srv.port)
            self.assertEqual(r.returncode, 0, r.stdout.decode("cp437"))
            with open(os.path.join(self.bbs.work, "email_in.qor"), "rb") as f:
                spool = f.read()
            self.assertEqual(spool[1:1 + spool[0]], b"night owl", "not bounced: the header went on")
            self.assertIn(b"Subject: Stray\r\nX-Note: a\rb\r\nTo: night.owl@bbs\r\n\r\n"
                          b"body one\r\nNUL here\r\nlast\r\n\0", spool)
        finally:
            srv.close()

    def test_line_after_a_huge_line_is_kept(self):
        # 2 MiB: wrapped at 255 characters it is more lines than the base takes.
        body = "before\r\n" + "h" * (1 << 21) + "\r\nafter the huge line\r\nlast line\r\n"
        srv = Pop3([message("night.owl@bbs", "Huge line", body=body)])
        try:
            r = self.collect(srv.port)
            self.assertEqual(r.returncode, 0, r.stdout.decode("cp437"))
            text = [m for m in collect_bbs.read_jam(self.bbs.base_path(5)) if m["subject"] == "Huge line"][0]["text"]
            self.assertIn("after the huge line", text)
            self.assertIn("last line", text)
            self.assertEqual(text[-2:], ["** QorMAIL: this message was too long for the message base.",
                                         "** 1 line(s) over 998 characters were cut short."])
            self.assertRegex(self.bbs.log(), r'! .*Message #1 \(from "Ann", subject "Huge line"\) is too long')
            self.assertEqual(srv.messages, [])
        finally:
            srv.close()

    def test_no_messages_ends_with_an_empty_line(self):
        srv = Pop3([])
        try:
            r = self.collect_only(srv.port)
            out = r.stdout.decode("cp437")
            self.assertRegex(out, r"Collecting mail for 'bbs' \(0 messages\)\r?\n\r?\n")
        finally:
            srv.close()

    def write_spool(self, count):
        with open(os.path.join(self.bbs.work, "email_in.qor"), "wb") as f:
            for i in range(1, count + 1):
                text = ("From: a@b\r\nTo: night.owl@bbs\r\nSubject: Toss %05d\r\n\r\n" % i
                        + "body line\r\n" * 30).encode()
                f.write(collect_bbs.spool_entry("night owl", 5, i, text))

    def interrupted_toss(self, sig, count=3000):
        self.write_spool(count)
        proc = self.bbs.spawn_qormail("-T")
        jhr = self.bbs.base_path(5) + ".jhr"
        deadline = time.time() + 120
        # Stop it once a good part (but not all) of the spool is in the area.
        while time.time() < deadline and proc.poll() is None:
            if os.path.exists(jhr) and os.path.getsize(jhr) > 1024 + 200 * 150:
                break
            time.sleep(0.01)
        self.assertIsNone(proc.poll(), "toss ended before it could be stopped")
        proc.send_signal(sig)
        proc.communicate(timeout=60)
        if sig == signal.SIGKILL:
            # A killed copy cannot remove its lock; the operator does.
            os.remove(os.path.join(self.bbs.system, "runmail.lck"))
        before = self.subjects()
        self.assertLess(len(before), count, "the toss was not interrupted")
        r = self.bbs.qormail("-T", timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437"))
        self.assertFalse(os.path.exists(os.path.join(self.bbs.work, "email_in.qor")))
        return self.subjects()

    def test_toss_stopped_then_resumed(self):
        after = self.interrupted_toss(signal.SIGTERM)
        self.assertEqual(after, ["Toss %05d" % i for i in range(1, 3001)])

    def test_toss_killed_then_resumed(self):
        # SIGKILL cannot be held back; an entry caught between its post and
        # its delivered mark is recognised in its area on the next run.
        after = self.interrupted_toss(signal.SIGKILL)
        self.assertEqual(after, ["Toss %05d" % i for i in range(1, 3001)])

    def test_refused_login(self):
        with dovecot.Pop3Server(users={"bbs": "other"}) as srv:
            srv.seed("bbs", [message("night.owl@bbs", "Never")])
            srv.start()
            r = self.collect(srv.port)
            out = r.stdout.decode("cp437")
            self.assertEqual(r.returncode, 250, out)
            self.assertIn("failed.", out)
            self.assertIn("! ", self.bbs.log())
            self.assertIn("POP3 server (127.0.0.1), refused authentication, aborting.", self.bbs.log())
            self.assertEqual(len(srv.messages("bbs")), 1)
            self.assertEqual(self.subjects(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
