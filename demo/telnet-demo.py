#!/usr/bin/python3
"""A telnet caller reaching a BBS node: writes a demo BBS whose node program
is the stand-in node, starts qorserv -TELNET on a free high port without a
terminal, calls it with telnetlib (the conversation is shown as it goes),
stops the server with SIGTERM and shows the system log. Called by
demo/telnet-demo.sh."""

import os
import shutil
import signal
import socket
import subprocess
import telnetlib
import time

here = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(here, "..", "build", "bin"))
RUN = os.path.join(here, "run", "telnet")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def show(direction, data):
    for line in data.decode("cp437").replace("\r", "").split("\n"):
        if line:
            print("   %s %s" % (direction, line))


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    port = free_port()
    description = os.path.join(RUN, "demo-bbs.txt")
    with open(description, "w") as f:
        f.write("""\
[config.ra]
SemaphorePath = semaphore
SystemName    = "Qor Demo BBS"
SysopName     = "Demo Sysop"
[config.qor]
UtilityLogFileName = logs/qorbbs.log
[telnet]
MaxSessions     = 4
Port            = %d
StartNode       = 2
WorkDirTemplate = nodes/node*N
NodeProgram     = %s
""" % (port, os.path.join(BIN, "standin-node")))
    bbs = os.path.join(RUN, "bbs")
    subprocess.run([os.path.join(BIN, "qorsetup"), description, bbs], check=True)
    os.makedirs(os.path.join(bbs, "nodes"))

    print("=== qorserv -TELNET on 127.0.0.1:%d (nodes 2 to 5, node program: the stand-in node)" % port)
    out = open(os.path.join(RUN, "qorserv.out"), "wb")
    server = subprocess.Popen([os.path.join(BIN, "qorserv"), "-TELNET"], cwd=bbs,
                              env=dict(os.environ, QORBBS=bbs), stdin=subprocess.DEVNULL,
                              stdout=out, stderr=subprocess.STDOUT)
    log = os.path.join(bbs, "logs", "qorbbs.log")
    status = 1
    try:
        for _ in range(200):
            if os.path.exists(log) and "firing up" in open(log, encoding="cp437").read():
                break
            time.sleep(0.05)
        print("=== a caller dials in (<< from the BBS, >> typed by the caller)")
        t = telnetlib.Telnet("127.0.0.1", port, timeout=5)
        show("<<", t.read_until(b"> ", timeout=5))
        for line in (b"Hello from the Internet", b"QUIT"):
            show(">>", line)
            t.write(line + b"\r\n")
            show("<<", t.read_until(b"> ", timeout=5) if line != b"QUIT" else t.read_all())
        t.close()
        for _ in range(100):
            if "Connection closed" in open(log, encoding="cp437").read():
                status = 0
                break
            time.sleep(0.05)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=15)
        out.close()
    print("=== qorserv ended with exit code %d; system log (%s)" % (server.returncode, log))
    print(open(log, encoding="cp437").read(), end="")
    return status or server.returncode


if __name__ == "__main__":
    raise SystemExit(main())
