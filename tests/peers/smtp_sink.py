"""A private SMTP sink on 127.0.0.1 (python3-aiosmtpd) for one test.

    with smtp_sink.SmtpSink(refuse={"nobody@example.org": 550}) as sink:
        ... qormail -P -I127.0.0.1:%d % sink.port ...
        sink.wait_for(2)             # polls until two messages arrived
        for m in sink.messages():    # in order of arrival
            m["helo"], m["mail_from"], m["rcpt_tos"], m["data"] (bytes)
        sink.transcript()            # every line the client sent, as bytes

The server runs as a process of its own (Debian's /usr/bin/python3, which
has aiosmtpd) in a temporary directory and is stopped by its PID. Each
message is written atomically as NNNNNN.json (envelope) and NNNNNN.eml (the
DATA bytes as they came, dot-stuffing undone by aiosmtpd); the transcript
file holds every line read from the client, commands and data alike.

Modes besides the normal sink:
  refuse={address: code}   RCPT TO of that address gets code (550, 451 ...)
  multiline_helo=True      HELO is answered with a two-line 250 reply
  close_after_greeting     the server sends its 220 greeting and closes
  transcript=False         no transcript (for benchmarks: less work per line)
  data_delay=S             the reply to the final "." comes S seconds late
                           (the message is stored first, and "data-NNNNNN"
                           appears in the directory when it is waiting)
Run as a script it serves until killed:
  /usr/bin/python3 smtp_sink.py DIR PORT [--refuse ADDR=CODE]... [--multiline-helo]
                                         [--close-after-greeting] [--no-transcript]
                                         [--data-delay SECONDS]
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SmtpSink:
    def __init__(self, refuse=None, multiline_helo=False, close_after_greeting=False, port=None,
                 transcript=True, data_delay=0):
        self.dir = tempfile.mkdtemp(prefix="smtpsink-")
        self.port = port or free_port()
        self.args = [PYTHON, os.path.abspath(__file__), self.dir, str(self.port)]
        for addr, code in (refuse or {}).items():
            self.args += ["--refuse", "%s=%d" % (addr, code)]
        if multiline_helo:
            self.args.append("--multiline-helo")
        if close_after_greeting:
            self.args.append("--close-after-greeting")
        if not transcript:
            self.args.append("--no-transcript")
        if data_delay:
            self.args += ["--data-delay", str(data_delay)]
        self.proc = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self):
        self.proc = subprocess.Popen(self.args, stdout=subprocess.DEVNULL, stderr=open(
            os.path.join(self.dir, "server.err"), "wb"))
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=2) as s:
                    if s.recv(100).startswith(b"220"):
                        s.sendall(b"QUIT\r\n")
                        break
            except OSError:
                time.sleep(0.05)
        else:
            raise RuntimeError("SMTP sink did not start")
        # The probe is no part of what a test sees.
        time.sleep(0.05)
        open(os.path.join(self.dir, "transcript"), "wb").close()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def messages(self):
        out = []
        for name in sorted(os.listdir(self.dir)):
            if name.endswith(".json"):
                with open(os.path.join(self.dir, name)) as f:
                    m = json.load(f)
                with open(os.path.join(self.dir, name[:-5] + ".eml"), "rb") as f:
                    m["data"] = f.read()
                out.append(m)
        return out

    def wait_for(self, count, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            got = self.messages()
            if len(got) >= count:
                return got
            time.sleep(0.05)
        return self.messages()

    def transcript(self):
        try:
            with open(os.path.join(self.dir, "transcript"), "rb") as f:
                return f.read()
        except OSError:
            return b""


# ---- the server side, run in its own process ----

def serve(directory, port, refuse, multiline_helo, close_after_greeting, keep_transcript=True,
          data_delay=0.0):
    import asyncio

    if close_after_greeting:
        async def greet_and_close(reader, writer):
            writer.write(b"220 sink closing right away\r\n")
            await writer.drain()
            writer.close()

        async def main():
            server = await asyncio.start_server(greet_and_close, "127.0.0.1", port)
            async with server:
                await server.serve_forever()
        asyncio.run(main())
        return

    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import SMTP

    transcript = os.path.join(directory, "transcript")
    counter = [0]

    class LoggingReader:
        def __init__(self, reader):
            self._reader = reader

        async def readuntil(self, *a, **kw):
            line = await self._reader.readuntil(*a, **kw)
            with open(transcript, "ab") as f:
                f.write(line)
            return line

        async def readline(self):
            line = await self._reader.readline()
            with open(transcript, "ab") as f:
                f.write(line)
            return line

        def __getattr__(self, name):
            return getattr(self._reader, name)

    class RecordingSMTP(SMTP):
        async def _handle_client(self):
            if keep_transcript:
                self._reader = LoggingReader(self._reader)
            await super()._handle_client()

    class Handler:
        async def handle_HELO(self, server, session, envelope, hostname):
            session.host_name = hostname
            if multiline_helo:
                return "250-sink greets %s\r\n250 sink ready" % hostname
            return "250 sink"

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address in refuse:
                code = refuse[address]
                return "%d %s refused by the sink" % (code, address)
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            counter[0] += 1
            base = os.path.join(directory, "%06d" % counter[0])
            meta = {"helo": session.host_name, "mail_from": envelope.mail_from,
                    "rcpt_tos": envelope.rcpt_tos}
            with open(base + ".eml.tmp", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            os.rename(base + ".eml.tmp", base + ".eml")
            with open(base + ".json.tmp", "w") as f:
                json.dump(meta, f)
            os.rename(base + ".json.tmp", base + ".json")
            if data_delay:
                open(os.path.join(directory, "data-%06d" % counter[0]), "w").close()
                await asyncio.sleep(data_delay)
            return "250 Message accepted"

    class RecordingController(Controller):
        def factory(self):
            return RecordingSMTP(self.handler, **self.SMTP_kwargs)

    controller = RecordingController(Handler(), hostname="127.0.0.1", port=port)
    controller.start()
    stop = []
    signal.signal(signal.SIGTERM, lambda *a: stop.append(1))
    while not stop:
        time.sleep(0.1)
    controller.stop()


if __name__ == "__main__":
    args = sys.argv[1:]
    directory, port = args[0], int(args[1])
    refuse, multiline, close, keep, delay = {}, False, False, True, 0.0
    i = 2
    while i < len(args):
        if args[i] == "--refuse":
            addr, code = args[i + 1].rsplit("=", 1)
            refuse[addr] = int(code)
            i += 2
        elif args[i] == "--multiline-helo":
            multiline = True
            i += 1
        elif args[i] == "--close-after-greeting":
            close = True
            i += 1
        elif args[i] == "--no-transcript":
            keep = False
            i += 1
        elif args[i] == "--data-delay":
            delay = float(args[i + 1])
            i += 2
        else:
            sys.exit("unknown argument " + args[i])
    serve(directory, port, refuse, multiline, close, keep, delay)
