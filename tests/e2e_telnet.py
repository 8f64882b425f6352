#!/usr/bin/python3
"""qorserv -TELNET with real telnet callers (Python's telnetlib and the
telnet client in tmux) reaching the stand-in node: the connect banner in
one send, the node's switches, working directory and descriptors as it
records them, its record in useron.bbs, the message and force-down files,
the monitor port with -XM, node numbers of the telnet range, and the log
lines of a node's end: exit code, signal, a program that is missing."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import telnetlib
import time
import unittest

from peers import telnet_bbs
from peers.qorserv import read_until_closed
from peers.tmux_screen import TmuxScreen

BANNER = b"CONNECT 115200/TELNET\n\r\n\r"


def read_exactly(sock, n, timeout=5):
    sock.settimeout(timeout)
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


class TelnetTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qortelnet.")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def call(self, bbs):
        t = telnetlib.Telnet("127.0.0.1", bbs.port, timeout=5)
        greeting = t.read_until(b"> ", timeout=5)
        return t, greeting

    def test_call_reaches_the_node(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, max_sessions=4, start_node=5)
        with bbs.server("-TELNET"):
            # A raw socket sees exactly what the server sends, options included.
            s = socket.create_connection(("127.0.0.1", bbs.port), timeout=5)
            self.assertEqual(read_exactly(s, len(BANNER)), BANNER)
            s.settimeout(5)
            greeting = b""
            while not greeting.endswith(b"> "):
                greeting += s.recv(1024)
            self.assertIn(b"stand-in node 5", greeting)
            self.assertIn(b"calling from 127.0.0.1.", greeting)
            self.assertNotIn(b"\xff", greeting)  # neither gateway nor node negotiates

            rec = bbs.node_record(5)
            prog = os.path.join(bbs.system, "prog", "QORBBS.EXE")
            socket_fd = rec["socket"][0].split()[0]
            self.assertEqual(rec["argv"], [prog, "-C3", "-XC", "-XT", "-B65529", "-H" + socket_fd,
                                           "-N5", "-XI127.0.0.1"])
            self.assertEqual(rec["cwd"], [os.path.realpath(bbs.node_dir(5))])
            self.assertEqual(rec["session"], ["own"])
            self.assertTrue(rec["socket"][0].startswith(socket_fd + " blocking peer 127.0.0.1:%d"
                                                        % s.getsockname()[1]), rec["socket"])
            self.assertEqual(sorted(f.split()[0] for f in rec["fd"]), sorted(["0", "1", "2", socket_fd]))
            self.assertEqual(rec["fd"][0:2], ["0 /dev/null", "1 /dev/null"])

            self.assertEqual(bbs.useron(5), ("Telnet caller 127.0.0.1", 5, "127.0.0.1", 0, 65529, 5))

            # Option requests are refused; CR NUL ends a line.
            s.sendall(b"\xff\xfd\x01\xff\xfb\x18hello\r\0")
            answer = b""
            while b"You typed: hello\r\n> " not in answer:
                answer += s.recv(1024)
            self.assertTrue(answer.startswith(b"\xff\xfc\x01\xff\xfe\x18"), answer)
            s.sendall(b"EXIT 3\r\n")
            self.assertIn(b"errorlevel 3", read_until_closed(s))
            s.close()
            self.assertTrue(bbs.wait_for_log("[TELSRV ] [127.0.0.1] Connection closed"), bbs.log())
            log = bbs.log()
            self.assertIn("> ", log)
            opened = log.index("[TELSRV ] [127.0.0.1] Connection opened")
            ended = log.index("[TELSRV ] [127.0.0.1] Node 5 ended with exit code 3")
            closed = log.index("[TELSRV ] [127.0.0.1] Connection closed")
            self.assertLess(opened, ended)
            self.assertLess(ended, closed)
            self.assertEqual(bbs.useron(5)[0], "")  # the node emptied its record
            self.assertEqual(bbs.useron(5)[1], 0)

    def test_banner_goes_out_in_one_send(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        bbs = telnet_bbs.TelnetBbs(self.dir)
        trace = os.path.join(self.dir, "trace")
        with bbs.server("-TELNET", wrapper=("strace", "-f", "-qq", "-e", "trace=sendto,write",
                                             "-s", "64", "-o", trace)):
            t, greeting = self.call(bbs)
            t.write(b"QUIT\r\n")
            t.read_all()
            self.assertTrue(bbs.wait_for_log("Connection closed"))
        with open(trace) as f:
            sends = [l for l in f if "CONNECT" in l]
        self.assertEqual(len(sends), 1, sends)
        self.assertIn('"CONNECT 115200/TELNET\\n\\r\\n\\r", 25', sends[0])
        self.assertTrue(sends[0].rstrip().endswith("= 25"), sends[0])

    def test_missing_node_program(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, node_program=False)
        with bbs.server("-TELNET"):
            t = telnetlib.Telnet("127.0.0.1", bbs.port, timeout=5)
            self.assertEqual(t.read_all(), BANNER)  # and then the connection ends
            self.assertTrue(bbs.wait_for_log("Connection closed"), bbs.log())
            self.assertIn('! ', bbs.log())
            self.assertIn('[TELSRV ] Error executing "%s" from within telnet server'
                          % os.path.join(bbs.system, "prog", "QORBBS.EXE"), bbs.log())

    def test_warning_without_the_system_variable(self):
        bbs = telnet_bbs.TelnetBbs(self.dir)
        with bbs.server("-TELNET", system_variable=False):
            # config.ra is found in the current directory; callers are still served.
            t, greeting = self.call(bbs)
            self.assertIn(b"stand-in node 1", greeting)
            t.write(b"QUIT\r\n")
            t.read_all()
        self.assertIn("QORBBS environment not found, QorBBS may not function properly!", bbs.log())

    def test_start_node_that_is_no_node_number(self):
        bbs = telnet_bbs.TelnetBbs(self.dir)
        path = os.path.join(bbs.system, "telnet.qor")
        with open(path, "r+b") as f:
            f.seek(8)
            f.write(b"\0\0\0\0")  # StartNode 0
        r = subprocess.run([os.path.join(telnet_bbs.qor_bin(), "qorserv"), "-TELNET"], cwd=bbs.system,
                           env=dict(os.environ, QORBBS=bbs.system), stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
        self.assertEqual(r.returncode, 255)
        self.assertIn(b"the first telnet node 0 is not a node number", r.stdout + r.stderr)

    def test_missing_telnet_qor_ends_the_server_at_start(self):
        bbs = telnet_bbs.TelnetBbs(self.dir)
        os.remove(os.path.join(bbs.system, "telnet.qor"))
        r = subprocess.run([os.path.join(telnet_bbs.qor_bin(), "qorserv"), "-TELNET"], cwd=bbs.system,
                           env=dict(os.environ, QORBBS=bbs.system), stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
        self.assertEqual(r.returncode, 0, r.stdout)  # the file-error report ends with 0
        self.assertIn("telnet.qor", bbs.log())
        self.assertIn("! ", bbs.log())
        self.assertNotIn("firing up", bbs.log())

    def test_node_ended_by_a_signal(self):
        bbs = telnet_bbs.TelnetBbs(self.dir)
        with bbs.server("-TELNET"):
            t, _ = self.call(bbs)
            pid = int(bbs.node_record(1)["pid"][0])
            os.kill(pid, signal.SIGKILL)
            self.assertEqual(t.read_all(), b"")
            self.assertTrue(bbs.wait_for_log("Connection closed"), bbs.log())
            self.assertIn("[TELSRV ] [127.0.0.1] Node 1 was ended by signal 9", bbs.log())
            self.assertNotIn("Error executing", bbs.log())

    def test_message_and_force_down_files(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=12)
        with bbs.server("-TELNET"):
            t, _ = self.call(bbs)
            # Two messages written before the node looks, as the monitor appends them.
            with open(os.path.join(bbs.semaphore_dir, "node12.ra"), "ab") as f:
                f.write(b"Hello caller\r\nsecond line\r\n\r\n\x0b]258\r\n")
                f.write(b"Another one\r\n\r\n\x0b]258\r\n")
            text = t.read_until(b"*** End of message ***", timeout=5)
            self.assertIn(b"Message from the sysop ***\r\nHello caller\r\nsecond line\r\n\r\nAnother one\r\n*** End",
                          text)
            self.assertFalse(os.path.exists(os.path.join(bbs.semaphore_dir, "node12.ra")))
            open(os.path.join(bbs.semaphore_dir, "raxit12.255"), "wb").close()
            self.assertIn(b"taken this node down", t.read_all())
            self.assertTrue(bbs.wait_for_log("Node 12 ended with exit code 255"), bbs.log())
            self.assertFalse(os.path.exists(os.path.join(bbs.semaphore_dir, "raxit12.255")))

    def test_node_numbers_are_the_lowest_free_of_the_range(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, max_sessions=3, start_node=3)
        ident_port = telnet_bbs.free_port()
        with bbs.server("-IDENT", "-TELNET", env={"QORSERV_IDENT_PORT": str(ident_port)}):
            # An IDENT connection takes entry 1 of the shared table first.
            ident = socket.create_connection(("127.0.0.1", ident_port), timeout=5)
            self.assertTrue(bbs.wait_for_log("[IDENTSRV] [127.0.0.1] Connection opened"))
            first, g1 = self.call(bbs)
            second, g2 = self.call(bbs)
            self.assertIn(b"stand-in node 3", g1)
            self.assertIn(b"stand-in node 4", g2)
            first.write(b"QUIT\r\n")
            first.read_all()
            self.assertTrue(bbs.wait_for_log("Node 3 ended"))
            self.assertTrue(bbs.wait_for_log("[TELSRV ] [127.0.0.1] Connection closed"))
            third, g3 = self.call(bbs)
            self.assertIn(b"stand-in node 3", g3)
            fourth, g4 = self.call(bbs)
            self.assertIn(b"stand-in node 5", g4)
            # The range is full: the next caller is busy.
            busy = telnetlib.Telnet("127.0.0.1", bbs.port, timeout=5)
            self.assertEqual(busy.read_all(), b"BUSY\n\r")
            for t in (second, third, fourth):
                t.write(b"QUIT\r\n")
                t.read_all()
            ident.close()

    def monitor_session(self, bbs, start_port, node):
        m = socket.create_connection(("127.0.0.1", start_port + node), timeout=5)
        return m

    def read_packet(self, m):
        head = read_exactly(m, 4)
        kind = head[0]
        if kind in (1, 8):
            block = read_exactly(m, head[1] * 256 + head[2])
        elif kind == 6:
            block = read_exactly(m, head[2] + head[3])
        elif kind == 11:
            block = read_exactly(m, head[1])
        else:
            block = b""
        return head, block

    def test_monitor_port_with_xm(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=2, monitor_password="Secret")
        start = telnet_bbs.free_port_run(3)
        with bbs.server("-TELNET", "-XM", env={"QOR_MONITOR_START_PORT": str(start)}):
            t, greeting = self.call(bbs)
            self.assertEqual(bbs.node_record(2)["argv"][-1], "-XM")
            # A wrong password is refused with a text and the connection closed.
            m = self.monitor_session(bbs, start, 2)
            self.assertEqual(self.read_packet(m), (bytes([10, 0, 0, 0]), b""))
            m.sendall(bytes([11, 5, 0, 0]) + b"wrong" + bytes([12, 0, 0, 0]))
            head, text = self.read_packet(m)
            self.assertEqual(head[0], 11)
            self.assertNotEqual(text, b"")
            self.assertEqual(m.recv(10), b"")
            m.close()
            # The right one (letter case aside) gets the screen.
            m = self.monitor_session(bbs, start, 2)
            self.assertEqual(self.read_packet(m)[0][0], 10)
            m.sendall(bytes([11, 6, 0, 0]) + b"secret" + bytes([12, 0, 0, 0]) + bytes([5, 1, 0, 0]))
            self.assertEqual(self.read_packet(m), (bytes([11, 0, 0, 0]), b""))
            head, image = self.read_packet(m)
            self.assertEqual(head[:3], bytes([1, 4000 // 256, 4000 % 256]))
            chars = image[0::2].decode("cp437")
            self.assertIn("QorBBS stand-in node 2", chars)
            head, status = self.read_packet(m)
            self.assertEqual(head[0], 6)
            self.assertIn(b"Node 2", status)
            head, _ = self.read_packet(m)
            self.assertEqual(head[0], 3)
            # Keys typed on the monitor reach the node as the caller's; the caller sees them.
            m.sendall(b"".join(bytes([2, c, 0, 0]) for c in b"hi") + bytes([2, 0, 0, 0, 2, 72, 0, 0]) +
                      bytes([2, 13, 0, 0]))
            self.assertIn(b"hi\r\nYou typed: hi\r\n", t.read_until(b"You typed: hi\r\n> ", timeout=5))
            # ... and the monitor gets the rows that changed.
            rows = b""
            m.settimeout(5)
            deadline = time.time() + 5
            while b"You typed: hi" not in rows and time.time() < deadline:
                head, block = self.read_packet(m)
                if head[0] == 8:
                    self.assertEqual(len(block), 160)
                    rows += block[0::2]
                elif head[0] == 1:
                    rows += block[0::2]
            self.assertIn(b"You typed: hi", rows)
            m.close()
            t.write(b"QUIT\r\n")
            t.read_all()

    def test_status_screen_lists_callers_and_shows_nothing_of_the_nodes(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, start_node=7)
        script = "cd '%s' && QORBBS='%s' '%s' -TELNET; echo EXIT=$?; sleep 30" % (
            bbs.system, bbs.system, os.path.join(telnet_bbs.qor_bin(), "qorserv"))
        with TmuxScreen(self.dir, script) as screen:
            self.assertTrue(screen.wait_for("Shutdown server"), screen.text())
            self.assertTrue(bbs.wait_for_log("firing up"))
            t, greeting = self.call(bbs)
            self.assertIn(b"stand-in node 7", greeting)
            self.assertTrue(screen.wait_for("Telnet     "), screen.text())
            self.assertIn("127.0.0.1", screen.row(12))
            self.assertTrue(screen.wait_for("1 (1 total, 0 refused)"), screen.text())
            # The node wrote to its standard output and error; none of it is on the screen.
            self.assertNotIn("standin-node", screen.text())
            t.write(b"QUIT\r\n")
            t.read_all()
            self.assertTrue(screen.wait_for("0 (1 total, 0 refused)"), screen.text())
            self.assertNotIn("standin-node", screen.text())
            screen.keys("Escape")
            self.assertTrue(screen.wait_for("Shutdown QorBBS server?"), screen.text())
            screen.keys("y")
            self.assertTrue(screen.wait_for("EXIT=0"), screen.text())
        self.assertIn("Node 7 ended with exit code 0", bbs.log())

    def test_real_telnet_client_in_tmux(self):
        if not shutil.which("telnet") or not shutil.which("tmux"):
            self.skipTest("telnet or tmux is not installed")
        bbs = telnet_bbs.TelnetBbs(self.dir)
        with bbs.server("-TELNET"):
            with TmuxScreen(self.dir, "telnet 127.0.0.1 %d; sleep 30" % bbs.port) as screen:
                self.assertTrue(screen.wait_for("stand-in node 1"), screen.text())
                self.assertIn("CONNECT 115200/TELNET", screen.text())
                screen.keys("hello there", "Enter")
                self.assertTrue(screen.wait_for("You typed: hello there"), screen.text())
                screen.keys("quit", "Enter")
                self.assertTrue(screen.wait_for("Connection closed by foreign host"), screen.text())
                self.assertTrue(bbs.wait_for_log("Node 1 ended with exit code 0"), bbs.log())

if __name__ == "__main__":
    unittest.main(verbosity=2)
