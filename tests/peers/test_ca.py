"""A certificate authority made for one test with the openssl program.

    ca = test_ca.TestCa(directory)
    cert, key = ca.issue("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1")
    cert, key = ca.issue("old", "DNS:localhost", days=-1)          # expired
    cert, key = ca.issue_untrusted("rogue", "DNS:localhost")        # unknown CA
    env = ca.client_env()      # SSL_CERT_FILE / SSL_CERT_DIR that trust only this CA
    test_ca.fingerprint(cert)  # "AA:BB:..." as `openssl x509 -fingerprint -sha256` prints it

Keys are written with mode 600.
"""

import os
import subprocess

NEW_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]


def _run(args):
    subprocess.run(["openssl"] + args, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class TestCa:
    def __init__(self, directory, name="Qor Test CA"):
        self.dir = directory
        os.makedirs(directory, exist_ok=True)
        self.cert = os.path.join(directory, "ca.pem")
        self._make_ca("ca", name)
        self.empty_dir = os.path.join(directory, "no-other-certs")
        os.makedirs(self.empty_dir, exist_ok=True)

    def _make_ca(self, stem, name):
        key = os.path.join(self.dir, stem + ".key")
        _run(["req", "-x509"] + NEW_KEY + ["-keyout", key, "-out",
             os.path.join(self.dir, stem + ".pem"), "-days", "30", "-subj", "/CN=" + name])
        os.chmod(key, 0o600)

    def _sign(self, ca_stem, name, san, days):
        stem = os.path.join(self.dir, name)
        _run(["req"] + NEW_KEY + ["-keyout", stem + ".key", "-out", stem + ".csr",
                                   "-subj", "/CN=" + name])
        with open(stem + ".ext", "w") as f:
            f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n" % san)
        _run(["x509", "-req", "-in", stem + ".csr", "-CA", os.path.join(self.dir, ca_stem + ".pem"),
              "-CAkey", os.path.join(self.dir, ca_stem + ".key"), "-CAcreateserial",
              "-days", str(days), "-extfile", stem + ".ext", "-out", stem + ".pem"])
        os.chmod(stem + ".key", 0o600)
        return stem + ".pem", stem + ".key"

    def issue(self, name, san, days=30):
        return self._sign("ca", name, san, days)

    def issue_untrusted(self, name, san):
        if not os.path.exists(os.path.join(self.dir, "rogue-ca.pem")):
            self._make_ca("rogue-ca", "Rogue CA")
        return self._sign("rogue-ca", name, san, 30)

    def client_env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["SSL_CERT_FILE"] = self.cert
        env["SSL_CERT_DIR"] = self.empty_dir
        return env


def fingerprint(cert):
    out = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", cert],
                         check=True, capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1]
