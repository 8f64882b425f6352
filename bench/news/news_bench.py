#!/usr/bin/python3
"""Benchmark (not a test): qorserv -NEWS on a 10,000-message JAM group, a
client on loopback. Reports
  - a sequential reader (one ARTICLE, wait for the reply): p50 and p99;
  - pipelined ARTICLE of the whole group beside the floor: the same reply
    bytes read from a file and sent over a loopback socket in the same run,
    taken apart by the same client code;
  - XOVER, OVER, HDR (a header and :bytes) and NEWNEWS of the whole group;
  - qorserv's memory per reader session, 200 readers holding a group
    after an XOVER of it, beyond the idle server.
With two CPUs or more the client runs on one and the server on the others
(see placement()).
Exits 0 when every reply was complete.

    QOR_BIN=build/bin /usr/bin/python3 bench/news/news_bench.py [messages] [runs]
"""

import os
import socket
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import news_bbs  # noqa: E402


class Reader:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = bytearray()
        self.line()

    def fill(self):
        data = self.sock.recv(1 << 20)
        if not data:
            raise EOFError
        self.buf += data

    def line(self):
        while True:
            i = self.buf.find(b"\r\n")
            if i >= 0:
                line = bytes(self.buf[:i])
                del self.buf[:i + 2]
                return line
            self.fill()

    def text(self):
        """A multi-line reply's text up to its "." line, as bytes."""
        start = 0
        while True:
            i = self.buf.find(b"\r\n.\r\n", start)
            if i >= 0:
                text = bytes(self.buf[:i + 2])
                del self.buf[:i + 5]
                return text
            start = max(0, len(self.buf) - 4)
            self.fill()

    def cmd(self, text):
        self.sock.sendall(text + b"\r\n")
        return self.line()


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def take_apart(reader, replies):
    """The status lines and texts of that many multi-line replies."""
    statuses, texts = [None] * replies, [None] * replies
    for i in range(replies):
        statuses[i] = reader.line()
        texts[i] = reader.text()
    return statuses, texts


def floor_transfer(payload, replies):
    """Seconds for the same reply bytes read from a file and sent over a
    loopback socket, taken apart by the same reader code: the floor."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(payload)
        f.flush()
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)

        def source():
            c, _ = server.accept()
            c.recv(100)  # the request
            with open(f.name, "rb") as r:
                while True:
                    chunk = r.read(65536)
                    if not chunk:
                        break
                    c.sendall(chunk)
            c.close()

        t = threading.Thread(target=source)
        t.start()
        client = socket.create_connection(server.getsockname())
        reader = Reader.__new__(Reader)
        reader.sock, reader.buf = client, bytearray()
        started = time.perf_counter()
        client.sendall(b"GO\r\n")
        take_apart(reader, replies)
        elapsed = time.perf_counter() - started
        t.join()
        client.close()
        server.close()
        return elapsed


def placement():
    """CPUs for the client and for the server: apart when the machine has
    two or more, as a reader on another machine would be. Left to itself the
    scheduler often wakes the server on the client's CPU (loopback wakes a
    peer where the waker runs), and the two then take turns on one CPU. The
    floor's sender stays a thread of the client, on the client's CPU, where
    the bytes it sends are still in the cache when the reader takes them."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        return None, None
    return {cpus[0]}, set(cpus[1:])


def pin_process(pid, cpus):
    for task in os.listdir("/proc/%d/task" % pid):
        os.sched_setaffinity(int(task), cpus)


def main():
    messages = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        bbs = news_bbs.NewsBbs(tmp)
        text = "".join("Line %d of a benchmark message, with some words to fill it out.\n" % i for i in range(20))
        started = time.time()
        bbs.write(1, "Night Owl", "All", "Benchmark", text, count=messages)
        print("group of %d messages written in %.1f s" % (messages, time.time() - started))
        client_cpus, server_cpus = placement()
        if client_cpus:
            os.sched_setaffinity(0, client_cpus)
            print("client on CPU %s, server on CPUs %s" %
                  (",".join(map(str, sorted(client_cpus))), ",".join(map(str, sorted(server_cpus)))))
        with bbs.server(env={"QORSERV_NEWS_PER_HOST": "0"}) as proc:  # 200 readers from loopback
            if server_cpus:
                pin_process(proc.pid, server_cpus)
            r = Reader(bbs.port)
            r.cmd(b"GROUP qor.general")
            # sequential
            lat = []
            for n in range(1, min(messages, 3000) + 1):
                t0 = time.perf_counter()
                status = r.cmd(b"ARTICLE %d" % n)
                r.text()
                lat.append(time.perf_counter() - t0)
                ok = ok and status.startswith(b"220")
            lat.sort()
            print("sequential ARTICLE: p50 %.3f ms, p99 %.3f ms (%d articles)" %
                  (lat[len(lat) // 2] * 1000, lat[int(len(lat) * 0.99)] * 1000, len(lat)))
            # pipelined vs floor
            ratios = []
            for _ in range(runs):
                commands = b"".join(b"ARTICLE %d\r\n" % n for n in range(1, messages + 1))
                t0 = time.perf_counter()
                r.sock.sendall(commands)
                # The reader does here what the floor's reader does: take each
                # reply apart and keep it; the checks come after the clock.
                statuses, texts = take_apart(r, messages)
                served = time.perf_counter() - t0
                ok = ok and all(status.startswith(b"220") for status in statuses)
                payload = b"".join(status + b"\r\n" + text + b".\r\n" for status, text in zip(statuses, texts))
                floor = floor_transfer(payload, messages)
                ratios.append(served / floor)
                print("pipelined ARTICLE x%d: %.3f s, %.1f MB; floor %.3f s; ratio %.2f" %
                      (messages, served, len(payload) / 1e6, floor, served / floor))
            print("pipelined ratio median %.2f" % statistics.median(ratios))
            # XOVER
            times = []
            for _ in range(runs):
                t0 = time.perf_counter()
                status = r.cmd(b"XOVER 1-")
                lines = r.text().count(b"\r\n")
                times.append(time.perf_counter() - t0)
                ok = ok and status.startswith(b"224") and lines == messages
            print("XOVER 1-%d: median %.1f ms" % (messages, statistics.median(times) * 1000))
            # OVER, HDR and NEWNEWS over the whole group
            for command, status, expected in ((b"OVER 1-", b"224", messages), (b"HDR Subject 1-", b"225", messages),
                                              (b"HDR :bytes 1-", b"225", messages),
                                              (b"NEWNEWS qor.general 20000101 000000", b"230", messages)):
                times = []
                for _ in range(runs):
                    t0 = time.perf_counter()
                    reply = r.cmd(command)
                    lines = r.text().count(b"\r\n")
                    times.append(time.perf_counter() - t0)
                    ok = ok and reply.startswith(status) and lines == expected
                print("%s over %d: median %.1f ms" % (command.decode(), messages, statistics.median(times) * 1000))
            r.cmd(b"QUIT")
            # memory per session
            time.sleep(0.5)
            base = rss_kib(proc.pid)
            readers = []
            for _ in range(200):
                x = Reader(bbs.port)
                x.cmd(b"GROUP qor.general")
                x.cmd(b"XOVER 1-")
                x.text()
                readers.append(x)
            time.sleep(0.5)
            held = rss_kib(proc.pid)
            print("memory: idle %d KiB, with 200 readers %d KiB, %.0f KiB per reader" %
                  (base, held, (held - base) / 200.0))
            for x in readers:
                x.sock.close()
    print("all replies complete" if ok else "INCOMPLETE REPLIES")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
