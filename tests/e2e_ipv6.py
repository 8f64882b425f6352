#!/usr/bin/python3
"""qorserv on IPv6: telnet and IDENT callers on ::1 are served beside IPv4
ones on the same port, and every log line and the node's command line name
them in their own form ("::1", not a mapped or cut address)."""

import shutil
import socket
import tempfile
import unittest

from peers import telnet_bbs
from peers.loopback import have_ipv6
from peers.qorserv import Qorserv, ident_query


@unittest.skipUnless(have_ipv6(), "no IPv6 loopback")
class Ipv6Callers(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qipv6.")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_ident_on_both_families(self):
        q = Qorserv(self.root, "-IDENT", "-NODNS")
        self.addCleanup(q.stop)
        for host in ("::1", "127.0.0.1"):
            self.assertEqual(ident_query(q.port, b"6193, 23\r\n", host), b"6193, 23 : USERID : UNIX : QorBBS\r\n")
        log = q.log()
        self.assertIn("[IDENTSRV] [::1] Connection opened", log)
        self.assertIn("[IDENTSRV] [127.0.0.1] Connection opened", log)

    def test_telnet_caller_on_ipv6_reaches_the_node(self):
        bbs = telnet_bbs.TelnetBbs(self.root, max_sessions=4, start_node=5)
        with bbs.server("-TELNET"):
            s = socket.create_connection(("::1", bbs.port), timeout=5)
            greeting = b""
            while not greeting.endswith(b"> "):
                chunk = s.recv(1024)
                if not chunk:
                    break
                greeting += chunk
            self.assertIn(b"calling from ::1.", greeting)
            rec = bbs.node_record(5)
            self.assertIn("-XI::1", rec["argv"])
            self.assertIn(" peer ::1:", rec["socket"][0])
            s.close()
            self.assertTrue(bbs.wait_for_log("[TELSRV ] [::1] Connection opened"))


if __name__ == "__main__":
    unittest.main()
