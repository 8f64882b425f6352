#!/usr/bin/python3
"""Collecting mail when things go wrong: the POP3 server dies in the middle of
a message, a message is larger than the buffer, qormail is stopped or killed
while it tosses, the login is refused. No mail may be lost or posted twice."""

import hashlib
import os
import shutil
import signal
import struct
import tempfile
import time
import unittest

from peers import collect_bbs, dovecot
from peers.scripted_pop3 import ScriptedServer, message


class ScriptedPop3(ScriptedServer):
    """A small POP3 server for one test: serves a list of messages and records
    every command. A message given as ("cut", bytes) is sent only in part,
    after which the server closes the connection, as a crashed server would."""

    def session(self, conn):
        conn.sendall(b"+OK scripted POP3 ready\r\n")
        f = conn.makefile("rb")
        deleted = set()
        for raw in f:
            line = raw.decode("latin-1").rstrip("\r\n")
            self.commands.append(line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb in ("USER", "PASS", "NOOP"):
                conn.sendall(b"+OK\r\n")
            elif verb == "STAT":
                conn.sendall(b"+OK %d %d\r\n" % (len(self.messages), 1000))
            elif verb == "RETR":
                item = self.messages[int(arg) - 1]
                cut = isinstance(item, tuple)
                data = item[1] if cut else item
                lines = data.replace(b"\r\n", b"\n").split(b"\n")
                if lines and lines[-1] == b"":
                    lines.pop()
                out = b"+OK message follows\r\n" + b"".join(
                    (b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)
                if cut:
                    conn.sendall(out[:len(out) // 2])
                    return
                conn.sendall(out + b".\r\n")
            elif verb == "UIDL" and arg:
                item = self.messages[int(arg) - 1]
                data = item[1] if isinstance(item, tuple) else item
                conn.sendall(b"+OK %s %s\r\n" % (arg.encode(), hashlib.md5(data).hexdigest().encode()))
            elif verb == "DELE":
                deleted.add(int(arg))
                conn.sendall(b"+OK deleted\r\n")
            elif verb == "QUIT":
                for n in sorted(deleted, reverse=True):
                    del self.messages[n - 1]
                conn.sendall(b"+OK bye\r\n")
                return
            else:
                conn.sendall(b"-ERR unknown command\r\n")


def spool_entry(name, area, number, text):
    data = text + b"\0"
    rec = bytearray(521)
    rec[0] = len(name)
    rec[1:1 + len(name)] = name.encode("cp437")
    struct.pack_into("<iiiii", rec, 101, number, area, len(data), 2, 0)
    return bytes(rec) + data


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
        srv = ScriptedPop3([first, ("cut", second)])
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
        srv = ScriptedPop3([big, small])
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
        srv = ScriptedPop3([message("Jane Roe <jane@elsewhere>", "Unknown"),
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

    def write_spool(self, count):
        with open(os.path.join(self.bbs.work, "email_in.qor"), "wb") as f:
            for i in range(1, count + 1):
                text = ("From: a@b\r\nTo: night.owl@bbs\r\nSubject: Toss %05d\r\n\r\n" % i
                        + "body line\r\n" * 30).encode()
                f.write(spool_entry("night owl", 5, i, text))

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
