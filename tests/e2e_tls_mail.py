#!/usr/bin/python3
"""Mail over TLS end to end, against real servers with a test CA made for the
run: dovecot with `ssl = required` (collect over STLS and over POP3S; a
certificate for another name, one from an unknown CA, a server that hides
STLS, a plain port named as TLS and the reverse, a pinned certificate), and
aiosmtpd as a submission server (STARTTLS required with AUTH, implicit TLS,
a wrong password, netrc credentials, a server that hides STARTTLS, AUTH
required without TLS). Mail that was refused for TLS or authentication stays
queued with its tries uncounted, and the run ends non-zero with a "!" line.
No password ever reaches a server in plain text, the console or the log."""

import base64
import os
import shutil
import socket
import tempfile
import threading
import time
import unittest

from peers import collect_bbs, dovecot_tls, send_bbs, smtp_tls, test_ca
from peers.loopback import free_port, have_ipv6

AREA = 5
PASSWORD = "Sesame-42"


def mail(subject):
    return ("From: Ann <ann@example.org>\r\nTo: night.owl@bbs.example\r\nSubject: %s\r\n"
            "Date: Tue, 22 Dec 2026 04:30:00 +0000\r\nMessage-ID: <%s@example.org>\r\n\r\n"
            "Hello.\r\n" % (subject, subject.replace(" ", "."))).encode()




class TlsMail(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="e2e-tls-")
        cls.ca = test_ca.TestCa(os.path.join(cls.root, "ca"))
        cls.cert, cls.key = cls.ca.issue("localhost", "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:::1")
        cls.other = cls.ca.issue("other.example", "DNS:other.example")
        cls.rogue = cls.ca.issue_untrusted("rogue", "DNS:localhost,IP:127.0.0.2,IP:127.0.0.1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bbs.", dir=self.root)
        self.bbs = collect_bbs.Bbs(self.tmp, sysop="Sysop Sam", areas={AREA: "Email"},
                                   users=[("Night Owl", "", "")])
        self.env = self.ca.client_env(self.bbs.env())
        self.env["HOME"] = self.tmp
        self.env.pop("NETRC", None)
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.stop() if hasattr(s, "stop") else None
        shutil.rmtree(self.tmp, ignore_errors=True)

    def qormail(self, *args, env=None):
        import subprocess
        r = subprocess.run([os.path.join(collect_bbs.qor_bin(), "qormail")] + list(args),
                           cwd=self.bbs.work, env=env or self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        return r.returncode, r.stdout.decode("cp437")

    def assertNoSecret(self, *texts):
        for t in texts:
            self.assertNotIn(PASSWORD, t)
            self.assertNotIn(base64.b64encode(PASSWORD.encode()).decode(), t)

    # ---- POP3 ----

    def pop3(self, cert=None, key=None, host="127.0.0.2"):
        srv = dovecot_tls.TlsPop3Server({"bbs": PASSWORD}, cert or self.cert, key or self.key,
                                        host=host, workdir=tempfile.mkdtemp(prefix="dovecot.", dir=self.tmp))
        self.servers.append(srv)
        srv.seed("bbs", [mail("One"), mail("Two")])
        srv.start()
        return srv

    def collected(self):
        return sorted(m["subject"] for m in collect_bbs.read_jam(self.bbs.base_path(AREA)))

    def test_pop3_over_stls_and_pop3s(self):
        for form in ("pop3://127.0.0.2:%d", "127.0.0.2:%d", "pop3s://127.0.0.2:%d"):
            with self.subTest(form=form):
                srv = self.pop3()
                port = srv.pop3s_port if form.startswith("pop3s") else srv.port
                code, out = self.qormail("-R", "-T", "-A%d" % AREA, "-H" + form % port,
                                         "-Ubbs@" + PASSWORD)
                self.assertEqual(code, 0, out)
                self.assertEqual(srv.messages("bbs"), [], out)
                logins = [l for l in srv.logins() if "Login: user=<bbs>" in l]
                self.assertEqual(len(logins), 1, srv.logins())
                self.assertIn("TLS", logins[0])
                self.assertIn("TLS", self.bbs.log())  # the run says it is secured
                self.assertNoSecret(out, self.bbs.log())
                srv.stop()
                os.unlink(os.path.join(self.bbs.work, "email_in.qor")) if os.path.exists(
                    os.path.join(self.bbs.work, "email_in.qor")) else None
        self.assertEqual(self.collected(), ["One", "One", "One", "Two", "Two", "Two"])

    def test_pop3_bad_certificates_end_before_any_password(self):
        cases = [
            ("another name", self.other, "IP address mismatch"),
            ("unknown CA", self.rogue, "unable to get local issuer certificate"),
            ("expired", self.ca.issue("old", "IP:127.0.0.2", days=-1), "certificate has expired"),
        ]
        for what, (cert, key), reason in cases:
            with self.subTest(what):
                srv = self.pop3(cert, key)
                code, out = self.qormail("-R", "-A%d" % AREA, "-Hpop3s://127.0.0.2:%d" % srv.pop3s_port,
                                         "-Ubbs@" + PASSWORD)
                self.assertNotEqual(code, 0, out)
                self.assertIn(reason, out)
                self.assertIn("!", self.bbs.log())
                self.assertIn(reason, self.bbs.log())
                self.assertFalse([l for l in srv.logins() if "user=<bbs>" in l], srv.logins())
                self.assertEqual(len(srv.messages("bbs")), 2)
                srv.stop()

    def test_pop3_pinned_certificate_and_checks_off_are_said(self):
        srv = self.pop3(*self.rogue)
        env = dict(self.env, QORMAIL_POP3_TLS_VERIFY=test_ca.fingerprint(self.rogue[0]))
        code, out = self.qormail("-R", "-T", "-A%d" % AREA, "-Hpop3s://127.0.0.2:%d" % srv.pop3s_port,
                                 "-Ubbs@" + PASSWORD, env=env)
        self.assertEqual(code, 0, out)
        self.assertIn("pinned", self.bbs.log())
        srv.seed("bbs", [mail("Three")])
        env = dict(self.env, QORMAIL_POP3_TLS_VERIFY="no")
        code, out = self.qormail("-R", "-T", "-A%d" % AREA, "-Hpop3s://127.0.0.2:%d" % srv.pop3s_port,
                                 "-Ubbs@" + PASSWORD, env=env)
        self.assertEqual(code, 0, out)
        self.assertIn("certificate checks are off", self.bbs.log())
        self.assertEqual(self.collected(), ["One", "Three", "Two"])

    def test_pop3_plain_text_port_named_as_tls_and_the_reverse(self):
        code, out = self.qormail("-R", "-A%d" % AREA, "-H127.0.0.1:%d" % free_port(),
                                 "-Ubbs@" + PASSWORD)
        self.assertEqual(code, 255, out)
        self.assertIn("Unable to connect to POP3 server 127.0.0.1:", self.bbs.log())  # a refused connection is logged
        srv = self.pop3()
        start = time.time()
        code, out = self.qormail("-R", "-A%d" % AREA, "-Hpop3s://127.0.0.2:%d" % srv.port,
                                 "-Ubbs@" + PASSWORD)
        self.assertNotEqual(code, 0, out)
        self.assertIn("does not speak TLS on this port", out)
        code, out = self.qormail("-R", "-A%d" % AREA, "-H127.0.0.2:%d" % srv.pop3s_port,
                                 "-Ubbs@" + PASSWORD)
        self.assertNotEqual(code, 0, out)
        self.assertIn("pop3s://", out)  # names the form to use
        self.assertLess(time.time() - start, 30)
        self.assertFalse([l for l in srv.logins() if "user=<bbs>" in l], srv.logins())

    def refusing_pop3(self, form, capa_reply):
        """qormail against a scripted server that answers CAPA with capa_reply
        and refuses every login command; what the server received, as bytes."""
        received = []
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)

        def serve():
            c, _ = listener.accept()
            c.settimeout(10)
            c.sendall(b"+OK ready\r\n")
            for line in c.makefile("rb"):
                received.append(line)
                if line.upper().startswith(b"CAPA"):
                    c.sendall(capa_reply)
                elif line.upper().startswith(b"QUIT"):
                    c.sendall(b"+OK bye\r\n")
                    break
                else:
                    c.sendall(b"-ERR [AUTH] Plaintext authentication disallowed\r\n")
            c.close()

        t = threading.Thread(target=serve)
        t.start()
        code, out = self.qormail("-R", "-A%d" % AREA, "-H" + form % listener.getsockname()[1],
                                 "-Ubbs@" + PASSWORD)
        t.join(30)
        listener.close()
        return code, out, b"".join(received)

    def test_pop3_stripped_stls_gets_no_password(self):
        """A server that hides STLS (as a man in the middle would)."""
        code, out, wire = self.refusing_pop3("pop3://127.0.0.1:%d", b"+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n")
        self.assertNotEqual(code, 0, out)
        self.assertIn("STLS", out)
        self.assertNotIn(PASSWORD.encode(), wire)
        self.assertNotIn(b"USER", wire)
        self.assertNotIn(b"AUTH", wire)

    def test_pop3_refused_user_name_gets_no_password(self):
        """On a bare -H (plain text as before), a refused USER is not followed by PASS."""
        code, out, wire = self.refusing_pop3("127.0.0.1:%d", b"-ERR no CAPA here\r\n")
        self.assertEqual(code, 250, out)
        self.assertIn(b"USER bbs\r\n", wire)
        self.assertNotIn(b"PASS", wire)

    @unittest.skipUnless(have_ipv6(), "no IPv6 loopback")
    def test_pop3s_over_ipv6(self):
        srv = self.pop3(host="::1")
        code, out = self.qormail("-R", "-T", "-A%d" % AREA, "-Hpop3s://[::1]:%d" % srv.pop3s_port,
                                 "-Ubbs@" + PASSWORD)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.collected(), ["One", "Two"])

    # ---- SMTP ----

    def smtp(self, mode, host="127.0.0.1", cert=None):
        cert, key = cert or (self.cert, self.key)
        srv = smtp_tls.SmtpTlsServer(cert, key, {"bbs": PASSWORD}, mode=mode, host=host, ca=self.ca.cert)
        srv.start()
        self.servers.append(srv)
        return srv

    def scan(self, count=2):
        for i in range(count):
            send_bbs.write(self.bbs, AREA, b"Night Owl", b"friend%d@example.org" % i, b"Note %d" % i,
                           b"Hello.\n")
        code, out = self.qormail("-S", "-C%d" % AREA, "-Ebbs.example")
        self.assertEqual(code, 0, out)

    def assertNothingInPlain(self, srv):
        for line in srv.transcript().splitlines():
            if line.startswith(b"P "):
                self.assertFalse(line[2:].upper().startswith((b"AUTH", b"MAIL", b"RCPT", b"DATA")), line)
                self.assertNotIn(PASSWORD.encode(), line)

    def test_smtp_starttls_with_auth_and_smtps(self):
        for mode, form in (("starttls", "smtp://127.0.0.1:%d"), ("starttls", "127.0.0.1:%d"),
                           ("smtps", "smtps://127.0.0.1:%d")):
            with self.subTest(mode=mode, form=form):
                self.scan(1)
                srv = self.smtp(mode)
                trace = os.path.join(self.tmp, "smtp-%s.trace" % len(form))
                code, out = self.qormail("-P", "-I" + form % srv.port, "-Wbbs@" + PASSWORD, "-Ebbs.example",
                                         env=dict(self.env, QORMAIL_TRACE=trace))
                self.assertEqual(code, 0, out)
                with open(trace, "rb") as f:
                    dialogue = f.read().decode("cp437")
                self.assertIn(" > AUTH PLAIN ****\n", dialogue)  # the protocol trace blanks the login
                self.assertNoSecret(out, dialogue)
                got = srv.wait_for(1)
                self.assertEqual(len(got), 1, out)
                self.assertTrue(got[0]["tls"] and got[0]["authenticated"], got[0])
                self.assertEqual(srv.auth_attempts(), [{"login": "bbs", "mechanism": "PLAIN", "ok": True}])
                self.assertNothingInPlain(srv)
                if mode == "starttls":  # asked again inside TLS
                    self.assertIn(b"\nT EHLO bbs.example\r\n", srv.transcript())
                self.assertIsNone(send_bbs.outgoing(self.bbs))
                self.assertNoSecret(out, self.bbs.log())
                srv.stop()

    def test_smtp_wrong_password_keeps_the_mail_uncounted(self):
        self.scan(2)
        srv = self.smtp("starttls")
        code, out = self.qormail("-P", "-Ismtp://127.0.0.1:%d" % srv.port, "-Wbbs@not-" + PASSWORD)
        self.assertNotEqual(code, 0, out)
        self.assertEqual(srv.messages(), [])
        left = send_bbs.outgoing(self.bbs)
        self.assertEqual([e["tries"] for e in left], [0, 0])
        log = self.bbs.log()
        self.assertIn("!", log)
        self.assertIn("535", log)
        self.assertNoSecret(out, log)

    def test_smtp_netrc_credentials_and_a_netrc_others_can_read(self):
        self.scan(1)
        srv = self.smtp("starttls")
        netrc = os.path.join(self.tmp, ".netrc")
        with open(netrc, "w") as f:
            f.write("machine 127.0.0.1 login bbs password %s\n" % PASSWORD)
        os.chmod(netrc, 0o644)
        code, out = self.qormail("-P", "-Ismtp://127.0.0.1:%d" % srv.port)
        self.assertNotEqual(code, 0, out)
        self.assertIn("can be read by others", out)
        self.assertEqual(srv.auth_attempts(), [])
        os.chmod(netrc, 0o600)
        code, out = self.qormail("-P", "-Ismtp://127.0.0.1:%d" % srv.port)
        self.assertEqual(code, 0, out)
        self.assertEqual(len(srv.wait_for(1)), 1)
        self.assertEqual(srv.auth_attempts(), [{"login": "bbs", "mechanism": "PLAIN", "ok": True}])

    def test_smtp_stripped_starttls_gets_no_password_and_no_mail(self):
        self.scan(1)
        srv = self.smtp("strip")
        code, out = self.qormail("-P", "-Ismtp://127.0.0.1:%d" % srv.port, "-Wbbs@" + PASSWORD)
        self.assertNotEqual(code, 0, out)
        self.assertIn("STARTTLS", out)
        self.assertEqual(srv.auth_attempts(), [])
        self.assertEqual(srv.messages(), [])
        self.assertNothingInPlain(srv)
        self.assertEqual([e["tries"] for e in send_bbs.outgoing(self.bbs)], [0])
        # The bare form sends no credentials in plain text either.
        code, out = self.qormail("-P", "-I127.0.0.1:%d" % srv.port, "-Wbbs@" + PASSWORD)
        self.assertNotEqual(code, 0, out)
        self.assertEqual(srv.auth_attempts(), [])
        self.assertNothingInPlain(srv)

    def test_smtp_auth_required_without_credentials_is_a_failed_run(self):
        self.scan(1)
        srv = self.smtp("authplain")
        code, out = self.qormail("-P", "-I127.0.0.1:%d" % srv.port)
        self.assertNotEqual(code, 0, out)
        self.assertIn("530", self.bbs.log())
        self.assertEqual([e["tries"] for e in send_bbs.outgoing(self.bbs)], [0])

    def test_smtp_bad_certificate_sends_nothing(self):
        self.scan(1)
        srv = self.smtp("smtps", cert=self.rogue)
        code, out = self.qormail("-P", "-Ismtps://127.0.0.1:%d" % srv.port, "-Wbbs@" + PASSWORD)
        self.assertNotEqual(code, 0, out)
        self.assertIn("unable to get local issuer certificate", out)
        self.assertEqual(srv.auth_attempts(), [])
        self.assertEqual([e["tries"] for e in send_bbs.outgoing(self.bbs)], [0])

    @unittest.skipUnless(have_ipv6(), "no IPv6 loopback")
    def test_smtp_over_ipv6(self):
        self.scan(1)
        srv = self.smtp("starttls", host="::1")
        code, out = self.qormail("-P", "-I[::1]:%d" % srv.port, "-Wbbs@" + PASSWORD)
        self.assertEqual(code, 0, out)
        self.assertEqual(len(srv.wait_for(1)), 1)


if __name__ == "__main__":
    unittest.main()
