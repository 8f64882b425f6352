#!/usr/bin/python3
"""The news server over TLS, with nntplib as the reader: NNTPS on its own
port, STARTTLS on the news port, AUTHINFO refused on plain connections when
QORSERV_NEWS_AUTH_TLS=1, commands pipelined behind STARTTLS discarded, a
caller that stalls or sends garbage on the NNTPS port not disturbing
another reader, a key file others can read refused at start, and the news
and NNTPS ports on IPv6 as well."""

import nntplib
import os
import shutil
import socket
import ssl
import tempfile
import time
import unittest
import warnings

from peers import news_bbs, test_ca
from peers.loopback import have_ipv6
from peers.qorserv import free_port

warnings.simplefilter("ignore", DeprecationWarning)
HOST = "127.0.0.1"


class NewsOverTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="e2e-tlsnews-")
        cls.ca = test_ca.TestCa(os.path.join(cls.tmp, "ca"))
        cls.cert, cls.key = cls.ca.issue("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1")
        cls.context = ssl.create_default_context(cafile=cls.ca.cert)
        cls.bbs = news_bbs.NewsBbs(cls.tmp)
        cls.bbs.write(1, "Night Owl", "All", "Hello world", "first line\nlast\n")
        cls.nntps_port = free_port()
        cls.env = {"QORSERV_TLS_CERT": cls.cert, "QORSERV_TLS_KEY": cls.key,
                   "QORSERV_NNTPS_PORT": str(cls.nntps_port), "QORSERV_NEWS_AUTH_TLS": "1",
                   "QORSERV_NEWS_IDLE": "3"}
        cls.server = cls.bbs.server(env=cls.env)
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_nntps_reads_and_logs_in(self):
        n = nntplib.NNTP_SSL(HOST, self.nntps_port, ssl_context=self.context, readermode=True, timeout=10)
        self.addCleanup(n.quit)
        n.login("Night Owl", "owl")
        _, count, first, last, _ = n.group("qor.general")
        self.assertEqual(count, 1)
        _, art = n.article(first)
        self.assertIn(b"first line", b"\n".join(art.lines))

    def test_starttls_then_login_and_plain_login_refused(self):
        n = nntplib.NNTP(HOST, self.bbs.port, readermode=True, timeout=10)
        self.addCleanup(n.quit)
        with self.assertRaises(nntplib.NNTPTemporaryError) as refused:
            n.login("Night Owl", "owl")
        self.assertTrue(str(refused.exception).startswith("483"), refused.exception)
        n.starttls(self.context)
        n.login("Night Owl", "owl")
        self.assertEqual(n.group("qor.general")[1], 1)
        with self.assertRaises(nntplib.NNTPError):
            n._shortcmd("STARTTLS")  # once is enough

    def test_commands_pipelined_behind_starttls_are_discarded(self):
        s = socket.create_connection((HOST, self.bbs.port), timeout=10)
        f = s.makefile("rb")
        f.readline()
        s.sendall(b"STARTTLS\r\nAUTHINFO USER Night Owl\r\nAUTHINFO PASS owl\r\n")
        self.assertTrue(f.readline().startswith(b"382"))
        t = self.context.wrap_socket(s, server_hostname="127.0.0.1")
        tf = t.makefile("rb")
        t.sendall(b"AUTHINFO PASS owl\r\n")
        # The USER sent before the upgrade is gone: PASS alone is out of sequence.
        self.assertTrue(tf.readline().startswith(b"482"))
        t.sendall(b"QUIT\r\n")
        self.assertTrue(tf.readline().startswith(b"205"))
        t.close()

    def test_stalled_and_garbage_callers_leave_others_alone(self):
        stalled = socket.create_connection((HOST, self.nntps_port), timeout=10)
        garbage = socket.create_connection((HOST, self.nntps_port), timeout=10)
        garbage.sendall(b"GROUP qor.general\r\n" * 10)
        start = time.time()
        n = nntplib.NNTP_SSL(HOST, self.nntps_port, ssl_context=self.context, readermode=True, timeout=10)
        self.assertEqual(n.group("qor.general")[1], 1)
        n.quit()
        self.assertLess(time.time() - start, 3)
        garbage.settimeout(10)
        self.assertIn(garbage.recv(100)[:1], (b"", b"\x15"))  # an alert or the end, no reply
        stalled.settimeout(15)
        self.assertEqual(stalled.recv(100), b"")  # closed within the idle limit
        stalled.close()
        garbage.close()

    @unittest.skipUnless(have_ipv6(), "no IPv6 loopback")
    def test_ipv6_readers(self):
        n = nntplib.NNTP("::1", self.bbs.port, readermode=True, timeout=10)
        n.starttls(self.context)
        self.assertEqual(n.group("qor.general")[1], 1)
        n.quit()
        n = nntplib.NNTP_SSL("::1", self.nntps_port, ssl_context=self.context, readermode=True, timeout=10)
        self.assertEqual(n.group("qor.general")[1], 1)
        n.quit()
        self.assertIn("[::1]", self.bbs.log())


class KeyOthersCanRead(unittest.TestCase):
    def test_refused_at_start(self):
        tmp = tempfile.mkdtemp(prefix="e2e-tlskey-")
        self.addCleanup(shutil.rmtree, tmp, True)
        ca = test_ca.TestCa(os.path.join(tmp, "ca"))
        cert, key = ca.issue("localhost", "DNS:localhost")
        os.chmod(key, 0o644)
        bbs = news_bbs.NewsBbs(tmp)
        env = {"QORSERV_TLS_CERT": cert, "QORSERV_TLS_KEY": key, "QORSERV_NNTPS_PORT": str(free_port())}
        with self.assertRaises(RuntimeError) as ended:
            with bbs.server(env=env):
                pass
        self.assertIn("can be read by others", str(ended.exception) + bbs.log())


if __name__ == "__main__":
    unittest.main()
