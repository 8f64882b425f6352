#!/usr/bin/python3
"""qormon on the demo BBS: writes a demo BBS whose node program is the
stand-in node, starts qorserv -TELNET -XM on free high ports, lets a telnet
caller in, then runs qormon in an 80 x 25 tmux window: the node list, the
start port set with Alt-P, Alt-T attaching to the caller's node, a line
typed on the node's screen, Escape and the node list again. Each screen is
printed as qormon shows it. Called by demo/monitor-demo.sh."""

import os
import shutil
import signal
import socket
import subprocess
import telnetlib
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(here, "..", "build", "bin"))
RUN = os.path.join(here, "run", "monitor")


def free_port_run(count):
    """A port p such that p .. p+count are free now."""
    for _ in range(50):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            base = s.getsockname()[1]
        if base + count > 65535:
            continue
        try:
            for p in range(base, base + count + 1):
                with socket.socket() as s:
                    s.bind(("127.0.0.1", p))
            return base
        except OSError:
            continue
    raise RuntimeError("no free ports")


class Tmux:
    def __init__(self, script):
        self.env = dict(os.environ, TMUX_TMPDIR=tempfile.mkdtemp(prefix="tmux.", dir=RUN))
        self.run("new-session", "-d", "-s", "qormon", "-x", "80", "-y", "25", script)

    def run(self, *args):
        return subprocess.run(["tmux"] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT).stdout.decode()

    def keys(self, *keys):
        for k in keys:
            self.run("send-keys", "-t", "qormon", k)
            time.sleep(0.2)

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "qormon")

    def wait_for(self, text, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.screen():
                return True
            time.sleep(0.1)
        return False

    def show(self, title):
        print("=== " + title)
        for line in self.screen().rstrip("\n").split("\n"):
            print("   |" + line)


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    port = free_port_run(0)
    monitor_start = free_port_run(3)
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
MaxSessions     = 2
Port            = %d
StartNode       = 1
WorkDirTemplate = nodes/node*N
NodeProgram     = %s
""" % (port, os.path.join(BIN, "standin-node")))
    bbs = os.path.join(RUN, "bbs")
    subprocess.run([os.path.join(BIN, "qorsetup"), description, bbs], check=True)
    os.makedirs(os.path.join(bbs, "nodes"))

    print("=== qorserv -TELNET -XM on 127.0.0.1:%d; node N's monitor port is %d + N" % (port, monitor_start))
    out = open(os.path.join(RUN, "qorserv.out"), "wb")
    server = subprocess.Popen([os.path.join(BIN, "qorserv"), "-TELNET", "-XM"], cwd=bbs,
                              env=dict(os.environ, QORBBS=bbs, QOR_MONITOR_START_PORT=str(monitor_start)),
                              stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    log = os.path.join(bbs, "logs", "qorbbs.log")
    tmux = None
    status = 1
    try:
        for _ in range(200):
            if os.path.exists(log) and "firing up" in open(log, encoding="cp437").read():
                break
            time.sleep(0.05)
        caller = telnetlib.Telnet("127.0.0.1", port, timeout=5)
        caller.read_until(b"> ", timeout=5)
        print("=== a telnet caller is on node 1")
        tmux = Tmux("cd '%s' && QORBBS='%s' '%s'; echo qormon ended with exit code $?; sleep 30"
                    % (bbs, bbs, os.path.join(BIN, "qormon")))
        tmux.wait_for("Nodes available")
        tmux.show("qormon: the node list")
        tmux.keys("M-p")
        tmux.wait_for("TCP/IP start port")
        tmux.keys(*(["BSpace"] * 5), str(monitor_start), "Enter")
        tmux.keys("M-t")
        tmux.wait_for("stand-in node 1")
        tmux.keys("Hello from the sysop", "Enter")
        tmux.wait_for("You typed: Hello from the sysop")
        tmux.show("Alt-T: attached to node 1, a line typed there")
        caller.read_until(b"You typed: Hello from the sysop", timeout=5)
        print("=== the caller saw: You typed: Hello from the sysop")
        tmux.keys("Escape", "y")
        tmux.wait_for("Nodes available")
        tmux.keys("Escape")
        if tmux.wait_for("qormon ended with exit code 0"):
            status = 0
        print("=== " + [l for l in tmux.screen().split("\n") if "qormon ended" in l][0])
        caller.write(b"QUIT\r\n")
        caller.read_all()
    finally:
        if tmux:
            tmux.run("kill-server")
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=15)
        out.close()
    return status


if __name__ == "__main__":
    raise SystemExit(main())
