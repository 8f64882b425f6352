"""dovecot with `ssl = required`: STLS on its POP3 port and POP3S on a second
one, with a certificate from a test CA.

    ca = test_ca.TestCa(dir)
    cert, key = ca.issue("localhost", "DNS:localhost,IP:127.0.0.2,IP:::1")
    with dovecot_tls.TlsPop3Server({"bbs": "secret"}, cert, key) as srv:
        srv.seed(...); srv.start()
        ... qormail -Hpop3s://127.0.0.2:%d % srv.pop3s_port ...
        srv.logins()     # the login lines dovecot logged (user, method, TLS or not)

dovecot counts a client whose address equals its own as secured and then
takes a plain-text login despite `ssl = required`. So the server listens on
127.0.0.2 (or ::1 with host="::1"): a client that connects there talks from
127.0.0.1, and plain text stays refused as on any real server.
"""

import os
import re
import socket

from peers import dovecot

TLS_SETTINGS = """\
ssl = required
ssl_cert = <{cert}
ssl_key = <{key}
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = yes
auth_verbose = yes
login_log_format_elements = user=<%u> method=%m rip=%r lip=%l mpid=%e %c session=<%{{session}}>
"""


def _free_port(host):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class TlsPop3Server(dovecot.Pop3Server):
    def __init__(self, users, cert, key, host="127.0.0.2", workdir=None):
        super().__init__(users, workdir)
        self.host = host
        self.port = _free_port(host)
        self.pop3s_port = _free_port(host)
        # dovecot reads the files as nobody: copies inside its own directory.
        for src, name in ((cert, "server.pem"), (key, "server.key")):
            with open(src, "rb") as f, open(os.path.join(self.dir, name), "wb") as out:
                out.write(f.read())
            os.chmod(os.path.join(self.dir, name), 0o600)
        conf = dovecot.CONFIG.format(dir=self.dir, port=self.port,
                                     instance="qortls%d" % self.port)
        conf = conf.replace("listen = 127.0.0.1\n", "listen = %s\n" % host)
        conf = conf.replace("ssl = no\n", "").replace("disable_plaintext_auth = no\n", "")
        conf = conf.replace("    address = 127.0.0.1\n", "    address = %s\n" % host)
        conf = conf.replace("  inet_listener pop3s {\n    port = 0\n",
                            "  inet_listener pop3s {\n    address = %s\n    port = %d\n    ssl = yes\n"
                            % (host, self.pop3s_port))
        conf = TLS_SETTINGS.format(cert=os.path.join(self.dir, "server.pem"),
                                   key=os.path.join(self.dir, "server.key")) + conf
        with open(os.path.join(self.dir, "dovecot.conf"), "w") as f:
            f.write(conf)

    def logins(self):
        """The pop3-login lines of the log: logins, refusals, disconnects."""
        return [line for line in self.log().splitlines() if re.search(r"pop3-login: ", line)]
