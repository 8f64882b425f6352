#!/usr/bin/python3
"""qormon on the demo BBS: writes a demo BBS whose node program is the
stand-in node, starts qorserv -TELNET -XM on free high ports, lets a telnet
caller in, then runs qormon in an 80 x 25 tmux window: the node list, the
start port set with Alt-P, Alt-T attaching to the caller's node, a line
typed on the node's screen, Escape and the node list again. Each screen is
printed as qormon shows it. Called by demo/monitor-demo.sh."""

import os
import shutil
import telnetlib

from telnet_demo_bbs import BIN, TmuxScreen, free_port_run, qorserv, write_bbs

here = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(here, "run", "monitor")


def show(tmux, title):
    print("=== " + title)
    for line in tmux.text().rstrip("\n").split("\n"):
        print("   |" + line)


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    port = free_port_run(0)
    monitor_start = free_port_run(3)
    bbs = write_bbs(RUN, port, max_sessions=2, start_node=1)

    print("=== qorserv -TELNET -XM on 127.0.0.1:%d; node N's monitor port is %d + N" % (port, monitor_start))
    status = 1
    with qorserv(RUN, bbs, "-TELNET", "-XM", env={"QOR_MONITOR_START_PORT": str(monitor_start)}):
        caller = telnetlib.Telnet("127.0.0.1", port, timeout=5)
        caller.read_until(b"> ", timeout=5)
        print("=== a telnet caller is on node 1")
        with TmuxScreen(RUN, "cd '%s' && QORBBS='%s' '%s'; echo qormon ended with exit code $?; sleep 30"
                        % (bbs, bbs, os.path.join(BIN, "qormon"))) as tmux:
            tmux.wait_for("Nodes available", timeout=10)
            show(tmux, "qormon: the node list")
            tmux.keys("M-p")
            tmux.wait_for("TCP/IP start port", timeout=10)
            tmux.keys(*(["BSpace"] * 5), str(monitor_start), "Enter")
            tmux.keys("M-t")
            tmux.wait_for("stand-in node 1", timeout=10)
            tmux.keys("Hello from the sysop", "Enter")
            tmux.wait_for("You typed: Hello from the sysop", timeout=10)
            show(tmux, "Alt-T: attached to node 1, a line typed there")
            caller.read_until(b"You typed: Hello from the sysop", timeout=5)
            print("=== the caller saw: You typed: Hello from the sysop")
            tmux.keys("Escape", "y")
            tmux.wait_for("Nodes available", timeout=10)
            tmux.keys("Escape")
            if tmux.wait_for("qormon ended with exit code 0", timeout=10):
                status = 0
            print("=== " + [l for l in tmux.text().split("\n") if "qormon ended" in l][0])
        caller.write(b"QUIT\r\n")
        caller.read_all()
    return status


if __name__ == "__main__":
    raise SystemExit(main())
