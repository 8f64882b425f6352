#!/usr/bin/python3
"""250 telnet callers at once on a limit of 250: every caller gets a node of
its own (numbers 1 to 250), the 251st gets "BUSY", no node holds a
descriptor of another caller, and once all have hung up every node has
ended, every entry and number is free again and qorserv holds no socket of
theirs. bench/telnet measures the time a node takes to start."""

import os
import selectors
import shutil
import socket
import tempfile
import time
import unittest

from peers import telnet_bbs
from peers.qorserv import read_until_closed

CALLERS = 250
BANNER = b"CONNECT 115200/TELNET\n\r\n\r"


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def hang_up(sockets):
    """Every caller types QUIT and waits for its node to hang up."""
    for s in sockets:
        s.setblocking(True)
        s.sendall(b"QUIT\r\n")
    for s in sockets:
        read_until_closed(s)
        s.close()


class TelnetLoadTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qortelnetload.")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def greet_all(self, sockets, started):
        """Reads every socket until its prompt; returns {socket: greeting} and
        the seconds each took from its connect."""
        sel = selectors.DefaultSelector()
        got = {s: b"" for s in sockets}
        took = {}
        for s in sockets:
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ)
        deadline = time.time() + 60
        while len(took) < len(sockets) and time.time() < deadline:
            for key, _ in sel.select(timeout=1):
                s = key.fileobj
                chunk = s.recv(4096)
                got[s] += chunk
                if got[s].endswith(b"> ") or not chunk:
                    took[s] = time.monotonic() - started[s]
                    sel.unregister(s)
        sel.close()
        return got, took

    def test_250_callers(self):
        bbs = telnet_bbs.TelnetBbs(self.dir, max_sessions=CALLERS, start_node=1)
        with bbs.server("-TELNET") as server:
            baseline = open_fds(server.pid)
            sockets, started = [], {}
            # Callers come one right after the other: each connects once the
            # one before has its banner (test_burst_of_callers dials at once).
            for _ in range(CALLERS):
                t0 = time.monotonic()
                s = socket.create_connection(("127.0.0.1", bbs.port), timeout=10)
                started[s] = t0
                sockets.append(s)
                s.settimeout(10)
                got = b""
                while len(got) < len(BANNER):
                    chunk = s.recv(len(BANNER) - len(got))
                    if not chunk:
                        break
                    got += chunk
                self.assertEqual(got, BANNER)
            got, took = self.greet_all(sockets, started)
            self.assertEqual(len(took), CALLERS)
            nodes = []
            for s in sockets:
                text = got[s]
                number = int(text.split(b"stand-in node ")[1].split(b"\r\n")[0])
                nodes.append(number)
            self.assertEqual(sorted(nodes), list(range(1, CALLERS + 1)))

            # One more while all 250 are held.
            extra = socket.create_connection(("127.0.0.1", bbs.port), timeout=10)
            self.assertEqual(read_until_closed(extra), b"BUSY\n\r")
            extra.close()

            # Each node holds its own caller's socket and nothing of the others.
            for s, number in zip(sockets, nodes):
                rec = bbs.node_record(number)
                fd = rec["socket"][0].split()[0]
                self.assertEqual(sorted(f.split()[0] for f in rec["fd"]), sorted(["0", "1", "2", fd]),
                                 "node %d" % number)
                self.assertIn("peer 127.0.0.1:%d" % s.getsockname()[1], rec["socket"][0])
            self.assertGreaterEqual(open_fds(server.pid), baseline + CALLERS)

            hang_up(sockets)
            self.assertTrue(bbs.wait_for_log("ended with exit code 0", CALLERS, timeout=60), bbs.log()[-2000:])
            self.assertTrue(bbs.wait_for_log("[TELSRV ] [127.0.0.1] Connection closed", CALLERS, timeout=30))
            log = bbs.log()
            self.assertEqual(log.count("Error executing"), 0)
            self.assertEqual(log.count("signal"), 0)
            deadline = time.time() + 10
            while open_fds(server.pid) > baseline and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(open_fds(server.pid), baseline)
            for n in range(1, CALLERS + 1):
                self.assertEqual(bbs.useron(n)[0], "", "useron record %d" % n)

            # Every entry and number is free: the next caller is node 1 again.
            t = socket.create_connection(("127.0.0.1", bbs.port), timeout=10)
            again, _ = self.greet_all([t], {t: time.monotonic()})
            self.assertIn(b"stand-in node 1\r\n", again[t])
            t.sendall(b"QUIT\r\n")
            t.close()

        print("\ncallers held at once: %d (the %dth got BUSY); all greeted within %.2f s of the first connect"
              % (CALLERS, CALLERS + 1, max(took.values())))

    def test_burst_of_callers(self):
        """250 callers dialling in the same instant are all greeted: none is
        left waiting in a full listen queue."""
        bbs = telnet_bbs.TelnetBbs(self.dir, max_sessions=CALLERS, start_node=1)
        with bbs.server("-TELNET") as server:
            sockets, started = [], {}
            for _ in range(CALLERS):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setblocking(False)
                started[s] = time.monotonic()
                s.connect_ex(("127.0.0.1", bbs.port))
                sockets.append(s)
            got, took = self.greet_all(sockets, started)
            self.assertEqual(len(took), CALLERS, "callers never greeted: %d" % (CALLERS - len(took)))
            nodes = sorted(int(got[s].split(b"stand-in node ")[1].split(b"\r\n")[0]) for s in sockets)
            self.assertEqual(nodes, list(range(1, CALLERS + 1)))
            hang_up(sockets)
            self.assertTrue(bbs.wait_for_log("ended with exit code 0", CALLERS, timeout=60), bbs.log()[-2000:])

if __name__ == "__main__":
    unittest.main(verbosity=2)
