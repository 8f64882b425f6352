#!/usr/bin/python3
"""Benchmark (not a test): qorserv -NEWS with a certificate from a test CA,
a group of 5,000 messages, and a reader on loopback that pipelines ARTICLE
for the whole group, once over the plain news port and once over NNTPS, in
alternating runs; then the time from connect to a greeting read inside TLS
(handshake included) beside the plain connect-to-greeting, per session.
Prints medians and the ratios NNTPS / plain.

    QOR_BIN=build/bin /usr/bin/python3 bench/tlsnews/tls_news_bench.py [messages] [runs]
"""

import os
import shutil
import socket
import ssl
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import news_bbs, test_ca  # noqa: E402
from peers.qorserv import free_port  # noqa: E402


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def connect(port, context):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return context.wrap_socket(s, server_hostname="127.0.0.1") if context else s


def read_greeting(s):
    data = b""
    while not data.endswith(b"\r\n"):
        data += s.recv(4096)
    return data


def pipelined(port, context, count):
    """Seconds for ARTICLE 1..count sent at once and read to the last reply's end."""
    s = connect(port, context)
    read_greeting(s)
    s.sendall(b"GROUP qor.general\r\n")
    buf = b""
    while b"\r\n" not in buf:
        buf += s.recv(4096)
    requests = b"".join(b"ARTICLE %d\r\n" % i for i in range(1, count + 1))
    started = time.perf_counter()
    sender = threading.Thread(target=s.sendall, args=(requests,))
    sender.start()
    ends, total, tail = 0, 0, b""
    while ends < count:
        data = s.recv(1 << 20)
        if not data:
            raise EOFError
        total += len(data)
        chunk = tail + data
        ends += chunk.count(b"\r\n.\r\n")
        tail = chunk[-4:]
    elapsed = time.perf_counter() - started
    sender.join()
    s.sendall(b"QUIT\r\n")
    s.close()
    return elapsed, total


def session_start(port, context):
    started = time.perf_counter()
    s = connect(port, context)
    read_greeting(s)
    elapsed = time.perf_counter() - started
    s.sendall(b"QUIT\r\n")
    s.close()
    return elapsed


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    root = tempfile.mkdtemp(prefix="qtlsnb.")
    try:
        ca = test_ca.TestCa(os.path.join(root, "ca"))
        cert, key = ca.issue("localhost", "DNS:localhost,IP:127.0.0.1")
        context = ssl.create_default_context(cafile=ca.cert)
        bbs = news_bbs.NewsBbs(root)
        bbs.write(1, "Night Owl", "All", "Bench", "".join("Line %d of the article, some text.\n" % i
                                                          for i in range(40)), count=count)
        nntps = free_port()
        env = {"QORSERV_TLS_CERT": cert, "QORSERV_TLS_KEY": key, "QORSERV_NNTPS_PORT": str(nntps)}
        times = {"plain": [], "nntps": [], "start-plain": [], "start-nntps": [], "cpu-plain": [],
                 "cpu-nntps": []}
        size = {}
        with bbs.server(env=env) as proc:
            for _ in range(runs):
                for name, port, ctx in (("plain", bbs.port, None), ("nntps", nntps, context)):
                    before = cpu_seconds(proc.pid)
                    took, size[name] = pipelined(port, ctx, count)
                    times["cpu-" + name].append(cpu_seconds(proc.pid) - before)
                    times[name].append(took)
            for _ in range(200):
                times["start-plain"].append(session_start(bbs.port, None))
                times["start-nntps"].append(session_start(nntps, context))
        med = {k: statistics.median(v) for k, v in times.items()}
        print("pipelined ARTICLE x%d (%.1f MB), medians of %d alternating runs:" % (count, size["plain"] / 1e6, runs))
        print("  plain %.3f s, NNTPS %.3f s, ratio %.2fx" % (med["plain"], med["nntps"], med["nntps"] / med["plain"]))
        print("  qorserv CPU per run: plain %.3f s, NNTPS %.3f s, ratio %.2fx"
              % (med["cpu-plain"], med["cpu-nntps"], med["cpu-nntps"] / med["cpu-plain"] if med["cpu-plain"] else 0))
        print("session start (connect to greeting), medians of 200:")
        print("  plain %.2f ms, NNTPS %.2f ms (handshake and certificate check included), TLS adds %.2f ms"
              % (med["start-plain"] * 1000, med["start-nntps"] * 1000,
                 (med["start-nntps"] - med["start-plain"]) * 1000))
        ok = size["plain"] == size["nntps"]
        if not ok:
            print("FAILED: the two transfers differ in size")
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
