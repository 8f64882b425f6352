"""qorserv for the end-to-end tests: a BBS system directory, the server
started headless (standard input /dev/null, output to a file) with IDENT on
a free high port, and helpers to read its output and the system log.

    with Qorserv(root, "-IDENT", "-NODNS", env={"QORSERV_IDENT_IDLE": "2"}) as q:
        reply = ident_query(q.port, b"6193, 23\\r\\n")
"""

import contextlib
import os
import signal
import socket
import subprocess
import time

from peers import collect_bbs


@contextlib.contextmanager
def running(command, cwd, env, output_file, log):
    """Runs qorserv (command: its argv, a wrapper such as strace in front
    allowed) headless until the block ends; yields the process once the
    system log (log() gives its text) says that its listeners are open.
    Standard output and error go to output_file."""
    out = open(output_file, "wb")
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.STDOUT, start_new_session=True)

    def output():
        with open(output_file, "rb") as f:
            return f.read().decode("cp437", "replace")

    try:
        deadline = time.time() + 10
        while "QorServ 0.10.rc1 firing up" not in log():
            if proc.poll() is not None:
                raise RuntimeError("qorserv ended: " + output())
            if time.time() > deadline:
                raise RuntimeError("qorserv did not start: " + output())
            time.sleep(0.05)
        yield proc
    finally:
        if proc.poll() is None:
            # The group reaches qorserv under a wrapper too (telnet nodes run
            # in sessions of their own).
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        out.close()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(predicate, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def qorserv_path():
    return os.path.join(collect_bbs.qor_bin(), "qorserv")


class Qorserv:
    def __init__(self, root, *args, env=None, port=None):
        self.bbs = collect_bbs.Bbs(root)
        self.port = port or free_port()
        self.out_path = os.path.join(root, "qorserv.out")
        environment = dict(os.environ, QORBBS=self.bbs.system, QORSERV_IDENT_PORT=str(self.port))
        environment.update(env or {})
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen([qorserv_path()] + list(args), cwd=self.bbs.work, env=environment,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT)
        if not wait_for(lambda: "firing up" in self.output() or self.proc.poll() is not None):
            raise RuntimeError("qorserv did not start:\n" + self.output())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("cp437")

    def log(self):
        return self.bbs.log()

    def alive(self):
        return self.proc.poll() is None

    def stop(self, sig=signal.SIGTERM, timeout=30):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout)
        finally:
            self.out.close()


def connect(port, host="127.0.0.1"):
    return socket.create_connection((host, port), timeout=10)


def read_until_closed(sock, timeout=10):
    sock.settimeout(timeout)
    data = b""
    while True:
        chunk = sock.recv(4096)
        if not chunk:
            return data
        data += chunk


def ident_query(port, request, host="127.0.0.1"):
    with connect(port, host) as s:
        s.sendall(request)
        data = b""
        while not data.endswith(b"\r\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        return data


def parse_ident_reply(line):
    """An RFC 1413 reply as (server port, client port, type, rest...), blanks
    around the separators not counting."""
    text = line.decode("ascii").rstrip("\r\n")
    ports, _, rest = text.partition(":")
    server, _, client = ports.partition(",")
    fields = [f.strip() for f in rest.split(":")]
    return (int(server), int(client)) + tuple(fields)
