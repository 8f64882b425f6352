#!/usr/bin/python3
"""A telnet caller reaching a BBS node: writes a demo BBS whose node program
is the stand-in node, starts qorserv -TELNET on a free high port without a
terminal, calls it with telnetlib (the conversation is shown as it goes),
stops the server with SIGTERM and shows the system log. Called by
demo/telnet-demo.sh."""

import os
import shutil
import telnetlib
import time

from telnet_demo_bbs import free_port, qorserv, write_bbs

here = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(here, "run", "telnet")


def show(direction, data):
    for line in data.decode("cp437").replace("\r", "").split("\n"):
        if line:
            print("   %s %s" % (direction, line))


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    port = free_port()
    bbs = write_bbs(RUN, port, max_sessions=4, start_node=2)

    print("=== qorserv -TELNET on 127.0.0.1:%d (nodes 2 to 5, node program: the stand-in node)" % port)
    status = 1
    with qorserv(RUN, bbs, "-TELNET") as (server, log):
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
    print("=== qorserv ended with exit code %d; system log (%s)" % (server.returncode, log))
    print(open(log, encoding="cp437").read(), end="")
    return status or server.returncode


if __name__ == "__main__":
    raise SystemExit(main())
