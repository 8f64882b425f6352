#!/usr/bin/python3
"""Benchmark (not a test): telnet callers through qorserv -TELNET to the
stand-in node. Reports the time from connect to the node's greeting while
callers pile up one after the other to 250 held at once, the time for all of
them to hang up and their nodes to end, qorserv's memory with 250 callers,
and a burst of 250 connects at the same moment, which the listen queue of 5
meets with the kernel's SYN retries (and SYN cookies). Exits 0 when every
caller of the first part was served.

    QOR_BIN=build/bin /usr/bin/python3 bench/telnet/telnet_bench.py [callers]
"""

import os
import shutil
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import telnet_bbs  # noqa: E402
from peers.qorserv import read_until_closed  # noqa: E402


def read_prompt(s):
    data = b""
    while not data.endswith(b"> "):
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def hang_up(sockets):
    start = time.monotonic()
    for s in sockets:
        s.sendall(b"QUIT\r\n")
    for s in sockets:
        read_until_closed(s)
        s.close()
    return time.monotonic() - start


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * p))]


def main():
    callers = int(sys.argv[1]) if len(sys.argv) > 1 else 250
    root = tempfile.mkdtemp(prefix="qtb.")
    ok = True
    try:
        bbs = telnet_bbs.TelnetBbs(root, max_sessions=callers)
        with bbs.server("-TELNET", "-NODNS") as server:
            idle = rss_kib(server.pid)
            held, times = [], []
            for _ in range(callers):
                t0 = time.monotonic()
                s = socket.create_connection(("127.0.0.1", bbs.port), timeout=10)
                s.settimeout(10)
                ok = ok and b"stand-in node" in read_prompt(s)
                times.append(time.monotonic() - t0)
                held.append(s)
            busy = rss_kib(server.pid)
            start = time.monotonic()
            hang_up(held)
            ok = ok and bbs.wait_for_log("[TELSRV ] [127.0.0.1] Connection closed", callers, timeout=60)
            took = time.monotonic() - start
            first, last = times[:10], times[-10:]
            print("connect to node greeting, callers one after the other up to %d held:" % callers)
            print("  median %.1f ms, 90th percentile %.1f ms, slowest %.1f ms"
                  % (statistics.median(times) * 1000, pct(times, 0.9) * 1000, max(times) * 1000))
            print("  first 10 callers median %.1f ms, last 10 median %.1f ms"
                  % (statistics.median(first) * 1000, statistics.median(last) * 1000))
            print("all %d hung up, their nodes ended and their entries freed in %.2f s" % (callers, took))
            print("qorserv resident memory: %d KiB idle, %d KiB with %d callers (%.0f KiB per caller)"
                  % (idle, busy, callers, (busy - idle) / callers))

            # A burst: every caller connects at the same moment, one thread each.
            results = [None] * callers
            go = threading.Event()

            def caller(i):
                go.wait()
                t0 = time.monotonic()
                stage = "start"
                try:
                    stage = "connect"
                    s = socket.create_connection(("127.0.0.1", bbs.port), timeout=20)
                    stage = "greeting"
                    s.settimeout(20)
                    greeted = b"stand-in node" in read_prompt(s)
                    results[i] = (time.monotonic() - t0, greeted, s)
                except OSError as e:
                    results[i] = (time.monotonic() - t0, False, None, type(e).__name__ + " at " + stage)

            threads = [threading.Thread(target=caller, args=(i,)) for i in range(callers)]
            for t in threads:
                t.start()
            go.set()
            for t in threads:
                t.join()
            waits = sorted(r[0] for r in results)
            failed = sum(1 for r in results if not r[1])
            slow = sum(1 for w in waits if w > 0.9)
            print("burst of %d connects at once: slowest %.2f s (median %.0f ms; %d waited for"
                  " a SYN retry of the kernel)" % (callers, waits[-1], statistics.median(waits) * 1000, slow))
            if failed:
                # With the listen queue full, the kernel answers SYNs with
                # cookies and drops the caller's ACK: the caller believes it
                # is connected, the server never sees it until it sends.
                print("  %d of the burst were not greeted within 20 s: %s" % (failed, sorted(set(
                    r[3] if len(r) > 3 else "no greeting" for r in results if not r[1]))))
            hang_up([r[2] for r in results if r[2] is not None])
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
