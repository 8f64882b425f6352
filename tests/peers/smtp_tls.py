"""A private SMTP submission server with TLS and AUTH (python3-aiosmtpd) on
127.0.0.1 or ::1 for one test.

    with smtp_tls.SmtpTlsServer(cert, key, users={"bbs": "secret"}, mode="starttls") as srv:
        ... qormail -P -Ismtp://127.0.0.1:%d -Wbbs@secret % srv.port ...
        srv.wait_for(1); srv.messages()      # as smtp_sink.SmtpSink
        srv.transcript()                     # every line read, each prefixed "P " or "T "
                                             # (plain text or inside TLS)
        srv.auth_attempts()                  # [{"login": ..., "ok": ...}], never a password

Modes:
  starttls   STARTTLS offered and required before anything else (530 otherwise);
             AUTH PLAIN/LOGIN required, offered only inside TLS
  smtps      implicit TLS from the first byte; AUTH required
  strip      no STARTTLS offered (as a man in the middle would hide it); AUTH
             offered and accepted in plain text
  authplain  no TLS at all; AUTH required (530 at MAIL FROM without it)
Run as a script it serves until killed:
  /usr/bin/python3 smtp_tls.py DIR PORT HOST MODE CERT KEY USER=PASS...
"""

import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import time

try:
    from peers import smtp_sink
except ImportError:  # run as a script from its own folder
    import smtp_sink

PYTHON = "/usr/bin/python3"


class SmtpTlsServer(smtp_sink.SmtpSink):
    def __init__(self, cert, key, users, mode="starttls", host="127.0.0.1", ca=None):
        super().__init__()
        self.host = host
        self.mode = mode
        self.ca = ca
        if host != "127.0.0.1":
            with socket.socket(socket.AF_INET6) as s:
                s.bind((host, 0))
                self.port = s.getsockname()[1]
        self.args = [PYTHON, os.path.abspath(__file__), self.dir, str(self.port), host, mode,
                     cert, key] + ["%s=%s" % kv for kv in users.items()]

    def _greeting(self):
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET
        s = socket.socket(family)
        s.settimeout(2)
        s.connect((self.host, self.port))
        if self.mode == "smtps":
            # The probe only waits for the greeting; the certificate is the test's business.
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            s = ctx.wrap_socket(s)
        with s:
            ok = s.recv(100).startswith(b"220")
            s.sendall(b"QUIT\r\n")
            return ok

    def start(self):
        self.proc = subprocess.Popen(self.args, stdout=subprocess.DEVNULL, stderr=open(
            os.path.join(self.dir, "server.err"), "wb"))
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                if self._greeting():
                    break
            except (OSError, ssl.SSLError):
                time.sleep(0.05)
        else:
            raise RuntimeError("SMTP TLS server did not start: " + open(
                os.path.join(self.dir, "server.err")).read())
        time.sleep(0.05)
        for name in ("transcript", "auth.jsonl"):
            open(os.path.join(self.dir, name), "wb").close()

    def auth_attempts(self):
        try:
            with open(os.path.join(self.dir, "auth.jsonl")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []


def serve(directory, port, host, mode, cert, key, users):
    import logging
    logging.getLogger("mail.log").setLevel(logging.ERROR)  # the strip and authplain modes are meant
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    transcript = os.path.join(directory, "transcript")
    counter = [0]

    class LoggingReader:
        """Writes each line read to the transcript, marked plain or TLS."""

        def __init__(self, reader, server):
            object.__setattr__(self, "_reader", reader)
            object.__setattr__(self, "_server", server)

        def _log(self, line):
            inside = self._server._tls_protocol is not None or mode == "smtps"
            with open(transcript, "ab") as f:
                f.write((b"T " if inside else b"P ") + line)

        async def readuntil(self, *a, **kw):
            line = await self._reader.readuntil(*a, **kw)
            self._log(line)
            return line

        async def readline(self):
            line = await self._reader.readline()
            self._log(line)
            return line

        def __getattr__(self, name):
            return getattr(self._reader, name)

        def __setattr__(self, name, value):
            setattr(self._reader, name, value)

    class RecordingSMTP(SMTP):
        async def _handle_client(self):
            self._reader = LoggingReader(self._reader, self)
            await super()._handle_client()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and users.get(auth_data.login.decode()) == auth_data.password.decode())
        login = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else None
        with open(os.path.join(directory, "auth.jsonl"), "a") as f:
            f.write(json.dumps({"login": login, "mechanism": mechanism, "ok": ok}) + "\n")
        return AuthResult(success=ok, handled=False)

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            counter[0] += 1
            base = os.path.join(directory, "%06d" % counter[0])
            meta = {"helo": session.host_name, "mail_from": envelope.mail_from,
                    "rcpt_tos": envelope.rcpt_tos, "tls": session.ssl is not None or mode == "smtps",
                    "authenticated": bool(session.authenticated)}
            with open(base + ".eml.tmp", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            os.rename(base + ".eml.tmp", base + ".eml")
            with open(base + ".json.tmp", "w") as f:
                json.dump(meta, f)
            os.rename(base + ".json.tmp", base + ".json")
            return "250 Message accepted"

    kwargs = {"authenticator": authenticator, "auth_required": True}
    if mode == "starttls":
        kwargs.update(tls_context=context, require_starttls=True, auth_require_tls=True)
    else:
        # Under implicit TLS aiosmtpd sees no STARTTLS layer; the whole connection is secured.
        kwargs.update(auth_require_tls=False)

    class TlsController(Controller):
        def factory(self):
            return RecordingSMTP(self.handler, **self.SMTP_kwargs)

        def _trigger_server(self):
            pass  # the start-up probe of Controller speaks plain text; the test probes itself

    controller = TlsController(Handler(), hostname=host, port=port,
                               ssl_context=context if mode == "smtps" else None, **kwargs)
    controller.start()
    stop = []
    signal.signal(signal.SIGTERM, lambda *a: stop.append(1))
    while not stop:
        time.sleep(0.1)
    controller.stop()


if __name__ == "__main__":
    a = sys.argv[1:]
    users = dict(u.split("=", 1) for u in a[6:])
    serve(a[0], int(a[1]), a[2], a[3], a[4], a[5], users)
