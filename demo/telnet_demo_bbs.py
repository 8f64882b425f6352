"""The demo BBS of the telnet and monitor demos: written by qorsetup with
the stand-in node as its node program, and qorserv run on it without a
terminal until the block ends; the tests' port and tmux helpers for the
demos.

    bbs = write_bbs(run, port, max_sessions=4, start_node=2)
    with qorserv(run, bbs, "-TELNET") as (server, log):
        ...
"""

import contextlib
import os
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(here, "..", "build", "bin"))
sys.path.insert(0, os.path.join(here, "..", "tests"))
from peers.qorserv import free_port  # noqa: E402,F401
from peers.telnet_bbs import free_port_run  # noqa: E402,F401
from peers.tmux_screen import TmuxScreen  # noqa: E402,F401


def write_bbs(run, port, max_sessions, start_node):
    """Writes the BBS into run/bbs and returns its directory."""
    description = os.path.join(run, "demo-bbs.txt")
    with open(description, "w") as f:
        f.write("""\
[config.ra]
SemaphorePath = semaphore
SystemName    = "Qor Demo BBS"
SysopName     = "Demo Sysop"
[config.qor]
UtilityLogFileName = logs/qorbbs.log
[telnet]
MaxSessions     = %d
Port            = %d
StartNode       = %d
WorkDirTemplate = nodes/node*N
NodeProgram     = %s
""" % (max_sessions, port, start_node, os.path.join(BIN, "standin-node")))
    bbs = os.path.join(run, "bbs")
    subprocess.run([os.path.join(BIN, "qorsetup"), description, bbs], check=True)
    os.makedirs(os.path.join(bbs, "nodes"))
    return bbs


@contextlib.contextmanager
def qorserv(run, bbs, *switches, env=None):
    """qorserv with the switches in the BBS's directory, its output in
    run/qorserv.out; yields (process, system log path) once it has fired up
    and stops it with SIGTERM at the end of the block."""
    out = open(os.path.join(run, "qorserv.out"), "wb")
    server = subprocess.Popen([os.path.join(BIN, "qorserv")] + list(switches), cwd=bbs,
                              env=dict(os.environ, QORBBS=bbs, **(env or {})),
                              stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    log = os.path.join(bbs, "logs", "qorbbs.log")
    try:
        for _ in range(200):
            if os.path.exists(log) and "firing up" in open(log, encoding="cp437").read():
                break
            time.sleep(0.05)
        yield server, log
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=15)
        out.close()
