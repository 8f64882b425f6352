#!/usr/bin/python3
"""qorserv on a terminal, as the operator sees it, in tmux (80 x 25): the
frame (row 1 the title in yellow, row 2 the double rule, row 25 the help
text), the server panel with its counters, the session list, the Alt-M
menu, Escape with No and with Yes (exit 0, terminal given back); and the
same program started in the background of a shell, where it draws nothing,
leaves the terminal alone and ends on SIGTERM with exit code 0."""

import os
import re
import shutil
import socket
import tempfile
import time
import unittest

from peers import collect_bbs
from peers.qorserv import connect, free_port, qorserv_path, wait_for
from peers.tmux_screen import TmuxScreen, process_in

AFTER = "; echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -- '-\\?icanon'; sleep 60"


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class ServerConsole(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qscr.")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.bbs = collect_bbs.Bbs(self.root)
        self.port = free_port()

    def start(self, args="-IDENT -NODNS", background=False):
        run = "%s %s" % (qorserv_path(), args)
        if background:
            run = "%s & echo PID=$!; wait $!" % run
        script = "cd %s && export QORBBS=%s QORSERV_IDENT_PORT=%d; %s%s" % (
            self.bbs.work, self.bbs.system, self.port, run, AFTER)
        t = TmuxScreen(self.root, script)
        self.addCleanup(t.close)
        return t

    def test_frame_panel_sessions_menu_and_shutdown(self):
        t = self.start()
        self.assertTrue(t.wait_for("(ESC) Shutdown server"), t.text())
        self.assertEqual(t.row(1).rstrip(), "QorBBS/OS2 SERVER v0.10.rc1")
        self.assertEqual(t.cell(1, 1), ("Q", 93, 40))  # yellow
        self.assertEqual(t.row(2), "\u2550" * 80)
        self.assertEqual(t.row(25).rstrip(), "(ESC) Shutdown server, (ALT-M) Menu")
        self.assertEqual(t.row(4)[2:76], "\u2552" + "\u2550" * 64 + " Server \u2555")
        self.assertEqual(t.row(5)[2:76], ("\u2502 Localhost           : " + socket.gethostname()).ljust(73) + "\u2502")
        self.assertEqual(t.row(6)[2:76], "\u2502 Servers active      : (Ident)" + " " * 42 + "\u2502")
        self.assertTrue(t.wait_for("Current connections : 0 (0 total, 0 refused)"), t.text())
        self.assertEqual(t.row(11)[2:76], "\u2552" + "\u2550" * 62 + " Sessions \u2555")

        with connect(self.port) as s:
            s.sendall(b"6193, 23\r\n")
            self.assertEqual(s.recv(100), b"6193, 23 : USERID : UNIX : QorBBS\r\n")
            self.assertTrue(t.wait_for("Current connections : 1 (1 total, 0 refused)"), t.text())
            row = t.row(12)
            self.assertEqual(row[4:14], "Ident     ")
            self.assertEqual(row[15:49], "127.0.0.1".ljust(34))
            self.assertEqual(row[50:65], "127.0.0.1".ljust(15))
            self.assertRegex(row[66:74], r"\d\d:\d\d:\d\d")
        self.assertTrue(t.wait_for("Current connections : 0 (1 total, 0 refused)"), t.text())
        self.assertTrue(t.wait_gone("Ident     "), t.text())

        t.keys("M-m")
        self.assertTrue(t.wait_for(" Options "), t.text())
        self.assertEqual(t.row(7)[52:67], "\u2552\u2550\u2550\u2550\u2550 Options \u2555")
        self.assertEqual(t.row(8)[52:67], "\u2502 Reload news \u2502")
        self.assertEqual(t.row(25).rstrip(), "Reload newsgroups")
        t.keys("Escape")
        self.assertTrue(t.wait_gone(" Options "), t.text())
        self.assertEqual(t.row(25).rstrip(), "(ESC) Shutdown server, (ALT-M) Menu")

        for answer in ("n", "Enter"):  # No, and Enter for No, leave it running
            t.keys("Escape")
            self.assertTrue(t.wait_for("Shutdown QorBBS server? (y/N)? \u2591"), t.text())
            t.keys(answer)
            self.assertTrue(t.wait_gone("Shutdown QorBBS"), t.text())
            self.assertNotIn("EXIT=", t.text())
        t.keys("Escape")
        self.assertTrue(t.wait_for("Shutdown QorBBS server?"), t.text())
        t.keys("y")
        self.assertTrue(t.wait_for("EXIT=0", timeout=20), t.text())
        self.assertIn("\nicanon", "\n" + t.text(), t.text())
        self.assertNotIn("Sessions", t.text())  # back on the normal screen
        self.assertIn("QorBBS QorServ 0.10.rc1 shut down", self.bbs.log())

    def server_pid(self):
        return process_in(self.bbs.work, "qorserv")

    def test_sigterm_while_a_dialog_is_open_ends_it_cleanly(self):
        for dialog, shown in (("Escape", "Shutdown QorBBS server?"), ("M-m", " Options ")):
            t = self.start()
            self.assertTrue(t.wait_for("(ESC) Shutdown server"), t.text())
            t.keys(dialog)
            self.assertTrue(t.wait_for(shown), t.text())
            os.kill(self.server_pid(), 15)
            self.assertTrue(t.wait_for("EXIT=0"), t.text())
            self.assertIn("\nicanon", "\n" + t.text(), t.text())
            t.close()

    def test_eleven_sessions_list_ten_and_count_eleven(self):
        t = self.start()
        self.assertTrue(t.wait_for("(ESC) Shutdown server"), t.text())
        held = []
        for i in range(11):
            s = connect(self.port)
            s.sendall(b"1, 2\r\n")
            s.recv(100)
            held.append(s)
        self.assertTrue(t.wait_for("Current connections : 11 (11 total, 0 refused)"), t.text())
        for row in range(12, 22):
            self.assertEqual(t.row(row)[4:14], "Ident     ", row)
        self.assertEqual(t.row(22)[2:76], "\u2558" + "\u2550" * 72 + "\u255b")  # the frame, no 11th line
        for s in held:
            s.close()
        self.assertTrue(t.wait_for("Current connections : 0 (11 total, 0 refused)"), t.text())

    def test_session_list_shows_the_name_the_session_looked_up(self):
        t = self.start("-IDENT")
        self.assertTrue(t.wait_for("(ESC) Shutdown server"), t.text())
        name = socket.gethostbyaddr("127.0.0.1")[0]
        with connect(self.port) as s:
            s.sendall(b"1, 2\r\n")
            s.recv(100)
            self.assertTrue(wait_for(lambda: t.row(12)[15:49] == name.ljust(34)[:34], 10), t.text())
            self.assertEqual(t.row(12)[50:65], "127.0.0.1".ljust(15))

    def test_missing_configuration_is_reported_on_the_normal_screen(self):
        script = "cd %s && env -u QORBBS -u RA -u QOR QORSERV_IDENT_PORT=%d %s -IDENT%s" % (
            self.bbs.work, self.port, qorserv_path(), AFTER)
        t = TmuxScreen(self.root, script)
        self.addCleanup(t.close)
        self.assertTrue(t.wait_for("EXIT=255"), t.text())  # nothing was served: no success
        self.assertIn("\u25a0 Error #2 occured while accessing config.ra", t.text())
        self.assertIn("\nicanon", "\n" + t.text(), t.text())

    def test_background_run_is_headless_and_ends_on_sigterm(self):
        t = self.start(background=True)
        self.assertTrue(t.wait_for("firing up"), t.text())
        pid = int(re.search(r"PID=(\d+)", t.text()).group(1))
        self.assertNotIn("(ESC) Shutdown server", t.text())  # nothing drawn
        with connect(self.port) as s:
            s.sendall(b"1, 2\r\n")
            self.assertEqual(s.recv(100), b"1, 2 : USERID : UNIX : QorBBS\r\n")
        self.assertTrue(t.wait_for("[IDENTSRV] [127.0.0.1] Connection closed"), t.text())
        os.kill(pid, 15)
        self.assertTrue(t.wait_for("EXIT=0"), t.text())
        self.assertIn("\nicanon", "\n" + t.text(), t.text())
        self.assertIn("Shutdown requested by SIGTERM", t.text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
