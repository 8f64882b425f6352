#!/usr/bin/python3
"""qorserv on IPv6: telnet and IDENT callers on ::1 are served beside IPv4
ones on the same port, and every log line and the node's command line name
them in their own form ("::1", not a mapped or cut address)."""

import shutil
import socket
import tempfile
import unittest

from peers import telnet_bbs
from peers.qorserv import Qorserv


def have_ipv6():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def ask(family, host, port, request):
    with socket.socket(family) as s:
        s.settimeout(10)
        s.connect((host, port))
        s.sendall(request)
        data = b""
        while not data.endswith(b"\r\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        return data


@unittest.skipUnless(have_ipv6(), "no IPv6 loopback")
class Ipv6Callers(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qipv6.")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_ident_on_both_families(self):
        q = Qorserv(self.root, "-IDENT", "-NODNS")
        self.addCleanup(q.stop)
        for family, host in ((socket.AF_INET6, "::1"), (socket.AF_INET, "127.0.0.1")):
            self.assertEqual(ask(family, host, q.port, b"6193, 23\r\n"), b"6193, 23 : USERID : UNIX : QorBBS\r\n")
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
