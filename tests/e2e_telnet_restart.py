#!/usr/bin/python3
"""Node numbers after a crash of qorserv: 50 telnet callers are served by
stand-in nodes (sessions of their own), qorserv is killed with SIGKILL, and
five of the nodes die with it (SIGKILL, their useron.bbs records left
filled). A restarted qorserv must give new callers only numbers that no
running node holds, leave the live callers' records alone, empty the dead
nodes' records and give their numbers out again; when an old caller hangs
up, its number is free for the next caller."""

import os
import re
import shutil
import signal
import socket
import tempfile
import time
import unittest

from peers import telnet_bbs

OLD = 50


def call(port):
    deadline = time.time() + 10
    while True:  # a restarted server may not listen yet
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            break
        except ConnectionRefusedError:
            if time.time() > deadline:
                raise
            time.sleep(0.05)
    got = b""
    while b"> " not in got:
        chunk = s.recv(4096)
        if not chunk:
            break
        got += chunk
    m = re.search(rb"QorBBS stand-in node (\d+)", got)
    return s, int(m.group(1)) if m else None


class RestartWithLiveNodes(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qortelrestart.")
        self.bbs = telnet_bbs.TelnetBbs(self.dir, max_sessions=120)
        self.sockets = []

    def tearDown(self):
        for s in self.sockets:
            s.close()
        # The nodes of the killed server run in sessions of their own.
        for n in range(1, 121):
            try:
                record = self.bbs.node_record(n, timeout=0)
                os.kill(int(record["pid"][0]), signal.SIGKILL)
            except (OSError, KeyError, ValueError):
                pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_restart_keeps_live_nodes_numbers(self):
        bbs = self.bbs
        old = {}
        with bbs.server("-TELNET") as srv:
            for _ in range(OLD):
                s, node = call(bbs.port)
                self.sockets.append(s)
                old[node] = s
            self.assertEqual(sorted(old), list(range(1, OLD + 1)))
            for n in old:
                self.assertTrue(bbs.useron(n)[0].startswith("Telnet caller"), n)
            os.kill(srv.pid, signal.SIGKILL)
            srv.wait()
        dead = [3, 10, 20, 33, 47]
        for n in dead:
            os.kill(int(bbs.node_record(n)["pid"][0]), signal.SIGKILL)
        time.sleep(0.3)
        for n in dead:
            self.assertNotEqual(bbs.useron(n)[0], "", "a killed node leaves its record")
        live = sorted(set(old) - set(dead))
        with bbs.server("-TELNET"):
            new = []
            for _ in range(OLD):
                s, node = call(bbs.port)
                self.sockets.append(s)
                new.append(node)
            self.assertEqual(len(set(new)), len(new), "a number given twice: %s" % new)
            self.assertEqual(sorted(set(new) & set(live)), [], "numbers of live nodes given out")
            self.assertLessEqual(set(dead), set(new), "the dead nodes' numbers are free again")
            for n in live:
                self.assertTrue(bbs.useron(n)[0].startswith("Telnet caller"), "live caller's record %d" % n)
            # An old caller hangs up: its node ends, its number goes to the next caller.
            old[live[0]].close()
            deadline = time.time() + 10
            while bbs.useron(live[0])[0] != "" and time.time() < deadline:
                time.sleep(0.05)
            s, node = call(bbs.port)
            self.sockets.append(s)
            self.assertEqual(node, live[0])
            for n in live[1:]:
                self.assertTrue(bbs.useron(n)[0].startswith("Telnet caller"), "live caller's record %d" % n)


if __name__ == "__main__":
    unittest.main()
