#!/usr/bin/python3
"""Ending a retrieval from outside. Escape, as the operator presses it:
qormail runs in tmux against a POP3 server that stalls in the middle of the
first message; Escape ends that retrieval (the message stays on the
server), the second message is collected, and the terminal is back in its
normal mode after. SIGTERM in the same place: QUIT is said, nothing is
spooled, and the stop is no fault."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from peers import collect_bbs
from peers.scripted_pop3 import ScriptedServer, message


class StallingPop3(ScriptedServer):
    """Serves two messages; RETR 1 sends its status line and header, then
    nothing more. Every command is recorded."""

    def session(self, conn):
        conn.sendall(b"+OK stalling POP3 ready\r\n")
        for raw in conn.makefile("rb"):
            line = raw.decode("latin-1").rstrip("\r\n")
            self.commands.append(line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "STAT":
                conn.sendall(b"+OK %d %d\r\n" % (len(self.messages), 1000))
            elif verb == "RETR":
                n = int(arg)
                data = self.messages[n - 1]
                if n == 1:
                    conn.sendall(b"+OK message follows\r\n" + data.split(b"\r\n\r\n")[0] + b"\r\n")
                else:
                    conn.sendall(b"+OK message follows\r\n" + data + b".\r\n")
            elif verb in ("UIDL", "LIST") and not arg:
                conn.sendall(b"+OK\r\n" + b"".join(
                    b"%d %s\r\n" % (n, b"uid-%d" % n if verb == "UIDL" else b"%d" % len(m))
                    for n, m in enumerate(self.messages, 1)) + b".\r\n")
            elif verb == "QUIT":
                conn.sendall(b"+OK bye\r\n")
                return
            elif verb in ("USER", "PASS", "DELE", "NOOP"):
                conn.sendall(b"+OK\r\n")
            else:
                conn.sendall(b"-ERR unknown command\r\n")


def wait_for(predicate, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class EscapeAbort(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qesc.")
        self.bbs = collect_bbs.Bbs(self.root, sysop="Sysop Sam", areas={5: "Email"},
                                   users=[("Night Owl", "", "")])
        self.session = "qoresc%d" % os.getpid()
        self.tmux_env = dict(os.environ, TMUX_TMPDIR=self.root)

    def tmux(self, *args):
        return subprocess.run(["tmux"] + list(args), env=self.tmux_env, check=False,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()

    def tearDown(self):
        self.tmux("kill-server")
        shutil.rmtree(self.root, ignore_errors=True)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", self.session)

    def test_escape_ends_the_stalled_retrieval_only(self):
        srv = StallingPop3([message("night.owl@bbs", "Stalled"), message("night.owl@bbs", "Second")])
        try:
            qormail = os.path.join(collect_bbs.qor_bin(), "qormail")
            script = ("cd %s && QORBBS=%s TZ=UTC %s -R -A5 -H127.0.0.1:%d -Ubbs@secret; "
                      "echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -- '-\\?icanon'; sleep 120"
                      % (self.bbs.work, self.bbs.system, qormail, srv.port))
            self.tmux("new-session", "-d", "-s", self.session, "-x", "80", "-y", "25", script)
            self.assertTrue(wait_for(lambda: "RETR 1" in srv.commands), srv.commands)
            time.sleep(0.5)
            self.tmux("send-keys", "-t", self.session, "Escape")
            self.assertTrue(wait_for(lambda: "EXIT=" in self.screen()), self.screen())
            screen = self.screen()
            self.assertIn("EXIT=0", screen)
            self.assertIn("Done", screen)
            self.assertIn("\nicanon", "\n" + screen.replace("\r", ""),
                          "terminal left in non-canonical mode:\n" + screen)
            self.assertNotIn("DELE 1", srv.commands)
            self.assertIn("RETR 2", srv.commands)
            self.assertIn("DELE 2", srv.commands)
            self.assertEqual(srv.commands[-1], "QUIT")
            log = self.bbs.log()
            self.assertIn("aborted by the operator", log)
            spooled = [entry[4] for entry in (self.bbs.spool() or [])]
            self.assertEqual(len(spooled), 1, spooled)
            self.assertIn(b"Subject: Second", spooled[0])
        finally:
            srv.close()


class StopDuringRetrieval(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qstop.")
        self.bbs = collect_bbs.Bbs(self.root, sysop="Sysop Sam", areas={5: "Email"},
                                   users=[("Night Owl", "", "")])

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_sigterm_says_quit_and_spools_nothing(self):
        # The stop is taken on a thread of its own while the main thread reads.
        srv = StallingPop3([message("night.owl@bbs", "Stalled")])
        try:
            proc = self.bbs.spawn_qormail("-R", "-A5", "-H127.0.0.1:%d" % srv.port, "-Ubbs@secret")
            self.assertTrue(wait_for(lambda: "RETR 1" in srv.commands), srv.commands)
            time.sleep(0.3)
            proc.terminate()
            out = proc.communicate(timeout=60)[0].decode("cp437")
            self.assertEqual(proc.returncode, 255, out)
            self.assertTrue(wait_for(lambda: "QUIT" in srv.commands, 10), srv.commands)
            self.assertNotIn("DELE 1", srv.commands)
            self.assertFalse(self.bbs.spool(), "an unfinished message was spooled")
            for d in (self.bbs.work, self.bbs.system):
                self.assertFalse(os.path.exists(os.path.join(d, "fatal.err")),
                                 "the stop was reported as a fault:\n" + out)
        finally:
            srv.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
