#!/usr/bin/python3
"""qormon in tmux, as the operator uses it, against stand-in nodes that
qorserv -TELNET -XM started for telnet callers: the node list's exact
screen, attaching and typing a line that reaches the node, a message that
the caller reads, a force-down that ends the node with its errorlevel, a
node that does not answer, the monitor password, and a hostile node (a
scripted peer) sending rows off the screen, over-long texts and a block
that never arrives whole."""

import os
import subprocess
import shutil
import socket
import struct
import tempfile
import telnetlib
import threading
import time
import unittest

from peers import telnet_bbs
from peers.tmux_screen import TmuxScreen

QORMON = os.path.join(telnet_bbs.qor_bin(), "qormon")


def record(name, line, city, status, text, baud, node):
    r = bytearray(214)
    for off, cap, value in ((0, 35, name), (75, 25, city), (103, 10, text)):
        b = value.encode("cp437")[:cap]
        r[off] = len(b)
        r[off + 1:off + 1 + len(b)] = b
    r[72] = line
    r[101] = status
    struct.pack_into("<H", r, 204, baud)
    struct.pack_into("<i", r, 206, node)
    return bytes(r)


class QormonTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qormon.")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def monitor(self, bbs, *switches):
        script = "cd '%s' && QORBBS='%s' '%s' %s; echo EXIT=$?; sleep 60" % (
            bbs.system, bbs.system, QORMON, " ".join(switches))
        return TmuxScreen(self.dir, script)

    def call(self, bbs):
        t = telnetlib.Telnet("127.0.0.1", bbs.port, timeout=5)
        greeting = t.read_until(b"> ", timeout=5)
        return t, greeting

    def set_start_port(self, screen, port):
        screen.keys("M-p")
        self.assertTrue(screen.wait_for("TCP/IP start port: "), screen.text())
        screen.keys("BSpace", "BSpace", "BSpace", "BSpace", "BSpace", str(port), "Enter")
        self.assertTrue(screen.wait_gone("TCP/IP start port: "), screen.text())

    def test_list_attach_type_message_and_force_down(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=1)
        start = telnet_bbs.free_port_run(3)
        with bbs.server("-TELNET", "-XM", env={"QOR_MONITOR_START_PORT": str(start)}):
            t, greeting = self.call(bbs)
            self.assertIn(b"stand-in node 1", greeting)
            with self.monitor(bbs) as screen:
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())
                self.assertEqual(screen.row(1).rstrip(), "QorBBS/OS2 CLIENT MONITOR v0.10.rc1")
                self.assertEqual(screen.row(5),
                                 "\u2592\u2592\u2502 1    Telnet caller 127.0.0.1      127.0.0.1"
                                 "         65529 Browsing       \u2502\u2592\u2592")
                self.assertEqual(screen.row(19)[4:21], "Total calls   : 0")
                self.assertEqual(screen.row(25).rstrip(), "ALT: T - Attach  M - Send message  D - Shut down"
                                 "  P - Specify port  S - Server")
                self.set_start_port(screen, start)

                # Attach (Ctrl-Z t, the Alt emulation), type a line, see the node's answer.
                screen.keys("C-z", "t")
                self.assertTrue(screen.wait_for("QorBBS stand-in node 1"), screen.text())
                self.assertTrue(screen.wait_for("Node 1"), screen.text())
                screen.keys("hello monitor", "Enter")
                self.assertTrue(screen.wait_for("You typed: hello monitor"), screen.text())
                self.assertIn(b"You typed: hello monitor", t.read_until(b"You typed: hello monitor", 5))
                # Escape asks; "n" keeps the attachment, Enter (yes) ends it.
                screen.keys("Escape")
                self.assertTrue(screen.wait_for("Terminate session? (Y/n)?"), screen.text())
                screen.keys("n")
                self.assertTrue(screen.wait_gone("Terminate session?"), screen.text())
                screen.keys("again", "Enter")
                self.assertTrue(screen.wait_for("You typed: again"), screen.text())
                screen.keys("Escape")
                self.assertTrue(screen.wait_for("Terminate session? (Y/n)?"), screen.text())
                screen.keys("Enter")
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())

                # A message, written in the editor, reaches the caller.
                screen.keys("M-m")
                time.sleep(0.3)
                screen.keys("Hello from the sysop", "Enter", "Second line")
                self.assertTrue(screen.wait_for("Second line"), screen.text())
                screen.keys("Escape")
                self.assertTrue(screen.wait_for("Send this message (Y/n)?"), screen.text())
                screen.keys("y")
                got = t.read_until(b"*** End of message ***", timeout=5)
                self.assertIn(b"*** Message from the sysop ***", got)
                self.assertIn(b"Hello from the sysop\r\nSecond line\r\n", got)
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())

                # Leaving the editor untouched asks nothing.
                screen.keys("M-m")
                time.sleep(0.3)
                screen.keys("Escape")
                time.sleep(0.5)
                self.assertNotIn("Send this message", screen.text())
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())

                # Force down with errorlevel 7 ends the node with exit code 7.
                screen.keys("M-d")
                self.assertTrue(screen.wait_for("Errorlevel: "), screen.text())
                screen.keys("BSpace", "7", "Enter")
                self.assertTrue(screen.wait_for("Force down command sent"), screen.text())
                self.assertIn(b"The sysop has taken this node down.", t.read_all())
                self.assertTrue(bbs.wait_for_log("Node 1 ended with exit code 7"), bbs.log())
                # The refresh shows the node free within three seconds or so.
                self.assertTrue(screen.wait_for("\u2502 1    (Inactive)", timeout=8), screen.text())

                screen.keys("Escape")
                self.assertTrue(screen.wait_for("EXIT=0"), screen.text())

    def test_three_nodes_and_one_that_does_not_answer(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=1)
        start = telnet_bbs.free_port_run(5)
        with bbs.server("-TELNET", "-XM", env={"QOR_MONITOR_START_PORT": str(start)}):
            callers = [self.call(bbs)[0] for _ in range(3)]
            # A fourth record of a node that is not running.
            with open(os.path.join(bbs.system, "useron.bbs"), "r+b") as f:
                f.seek(3 * 214)
                f.write(record("Ghost", 4, "Nowhere", 9, "Sleeping", 300, 4))
            with self.monitor(bbs) as screen:
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())
                for n in (1, 2, 3):
                    self.assertIn("\u2502 %d    Telnet caller 127.0.0.1" % n, screen.row(4 + n))
                self.assertEqual(screen.row(8)[2:], "\u2502 4    Ghost                        Nowhere"
                                 "           300   Sleeping       \u2502\u2592\u2592")
                self.set_start_port(screen, start)
                # Searching by typing a name moves the bar; the refresh does not spoil it.
                screen.keys("g")
                self.assertTrue(screen.wait_for(" g "), screen.text())
                time.sleep(3.5)
                self.assertEqual(screen.row(16)[2:6], "\u2558 g ")
                screen.keys("BSpace")
                # Node 4 does not answer.
                screen.keys("End", "M-t")
                self.assertTrue(screen.wait_for("Unable to contact node 4"), screen.text())
                screen.keys("Enter")
                self.assertTrue(screen.wait_gone("Unable to contact"), screen.text())
                # Node 3 answers with its own screen.
                screen.keys("Up", "M-t")
                self.assertTrue(screen.wait_for("QorBBS stand-in node 3"), screen.text())
                screen.keys("three", "Enter")
                self.assertTrue(screen.wait_for("You typed: three"), screen.text())
                self.assertIn(b"You typed: three", callers[2].read_until(b"You typed: three", 5))
                # Alt-1: the statistics box; start, F1 and six keys are 32 bytes sent.
                screen.keys("M-1")
                self.assertTrue(screen.wait_for(" Statistics "), screen.text())
                self.assertIn("TxBytes: 32", screen.row(4))
                self.assertIn("RxBytes: ", screen.row(5))
                screen.keys("Escape", "y")
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())
                screen.keys("Escape")
                self.assertTrue(screen.wait_for("EXIT=0"), screen.text())
            for t in callers:
                t.write(b"QUIT\r\n")
                t.read_all()

    def test_no_useron_ends_at_once(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=1)
        with self.monitor(bbs) as screen:
            self.assertTrue(screen.wait_for("EXIT=0"), screen.text())
            self.assertNotIn("Nodes available", screen.text())

    def test_why_it_ends_and_its_exit_codes(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=1)
        # No useron.bbs: it says so, after the screen is restored, and ends with 0.
        with self.monitor(bbs) as screen:
            self.assertTrue(screen.wait_for("EXIT=0"), screen.text())
            self.assertIn("no nodes to list:", screen.text())
            self.assertIn("useron.bbs does not exist", screen.text())
        # A terminal under 80 x 25 is refused with a message and exit code 2.
        script = "cd '%s' && QORBBS='%s' '%s'; echo EXIT=$?; sleep 60" % (bbs.system, bbs.system, QORMON)
        for width, height in ((70, 20), (80, 24), (79, 25)):
            with TmuxScreen(self.dir, script, width=width, height=height) as screen:
                self.assertTrue(screen.wait_for("EXIT=2"), screen.text())
                self.assertIn("qormon: needs at least 80 x 25", screen.text())
                self.assertNotIn("CLIENT MONITOR", screen.text())
        # Without a terminal: a message and exit code 1.
        r = subprocess.run([QORMON], cwd=bbs.system, env=dict(os.environ, QORBBS=bbs.system),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"needs a terminal", r.stderr)

    def test_passwords(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=1, monitor_password="Secret")
        start = telnet_bbs.free_port_run(3)
        with bbs.server("-TELNET", "-XM", env={"QOR_MONITOR_START_PORT": str(start)}):
            t, _ = self.call(bbs)
            # A wrong password at start ends qormon without a word.
            with self.monitor(bbs) as screen:
                self.assertTrue(screen.wait_for(" Password "), screen.text())
                screen.keys("wrong", "Enter")
                self.assertTrue(screen.wait_for("EXIT=0"), screen.text())
                self.assertNotIn("Nodes available", screen.text())
            with self.monitor(bbs) as screen:
                self.assertTrue(screen.wait_for(" Password "), screen.text())
                screen.keys("secret", "Enter")
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())
                self.set_start_port(screen, start)
                # The node asks too; a wrong answer ends the attachment with the node's text.
                screen.keys("M-t")
                self.assertTrue(screen.wait_for("Password: "), screen.text())
                screen.keys("nope", "Enter")
                self.assertTrue(screen.wait_for("Wrong password"), screen.text())
                screen.keys("Enter")
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())
                screen.keys("M-t")
                self.assertTrue(screen.wait_for("Password: "), screen.text())
                screen.keys("SECRET", "Enter")
                self.assertTrue(screen.wait_for("QorBBS stand-in node 1"), screen.text())
                screen.keys("Escape", "y")
                self.assertTrue(screen.wait_for("Nodes available"), screen.text())
                screen.keys("Escape")
                self.assertTrue(screen.wait_for("EXIT=0"), screen.text())
            t.write(b"QUIT\r\n")
            t.read_all()

    def test_hostile_node(self):
        """A scripted node: rows off the screen, texts longer than a row, a
        cursor far outside, an image longer than the screen, then a block
        that never arrives whole."""
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=1)
        with open(os.path.join(bbs.system, "useron.bbs"), "wb") as f:
            f.write(record("Hostile", 1, "Net", 0, "", 1200, 1))
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        state = {"got": b""}
        release = threading.Event()

        def node():
            conn, _ = listener.accept()
            conn.settimeout(10)
            while len(state["got"]) < 8:  # start and F1
                chunk = conn.recv(8 - len(state["got"]))
                if not chunk:
                    break
                state["got"] += chunk
            image = b"".join(bytes([ord("0") + i % 10, 0x07]) for i in range(2000))
            conn.sendall(bytes([1, 4000 // 256, 4000 % 256, 0]) + image)
            conn.sendall(bytes([8, 300 // 256, 300 % 256, 200]) + b"R\x07" * 150)
            conn.sendall(bytes([8, 300 // 256, 300 % 256, 3]) + b"r\x07" * 150)
            conn.sendall(bytes([6, 0, 255, 255]) + b"S" * 255 + b"T" * 255)
            conn.sendall(bytes([3, 250, 250, 0x4F]))
            conn.sendall(bytes([8, 0, 12, 2]) + b"A\x07L\x07I\x07V\x07E\x07\x00\x01")
            conn.sendall(bytes([9, 0, 0, 0]))
            time.sleep(1.5)
            conn.sendall(bytes([8, 0, 160, 5]) + b"x\x07" * 5)  # and no more
            release.wait(20)
            conn.close()

        thread = threading.Thread(target=node, daemon=True)
        thread.start()
        with self.monitor(bbs) as screen:
            self.assertTrue(screen.wait_for("Nodes available"), screen.text())
            self.set_start_port(screen, port - 1)
            screen.keys("M-t")
            self.assertTrue(screen.wait_for("ALIVE"), screen.text())
            rows = screen.text().split("\n")
            self.assertEqual(rows[2], "r" * 80)
            self.assertTrue(rows[3].startswith("0123456789"), rows[3])
            self.assertEqual(rows[23], "S" * 80)
            self.assertEqual(rows[24], "T" * 80)
            self.assertNotIn("R", screen.text())
            self.assertTrue(screen.wait_for("did not arrive whole", timeout=12), screen.text())
            self.assertNotIn("xxxxx", screen.text())
            screen.keys("Enter")
            self.assertTrue(screen.wait_for("Nodes available"), screen.text())
            screen.keys("Escape")
            self.assertTrue(screen.wait_for("EXIT=0"), screen.text())
        release.set()
        thread.join(5)
        listener.close()
        self.assertEqual(state["got"], bytes([12, 0, 0, 0, 5, 1, 0, 0]))


if __name__ == "__main__":
    unittest.main()
