#!/usr/bin/python3
"""Benchmark (not a test): toss a spool of 20,000 collected messages into an
empty JAM area with qormail -T, and the same spool with the bare JAM appender
of bench/tossfloor (toss_floor), alternating, and print both medians and
their ratio.

    QOR_BIN=build/bin /usr/bin/python3 bench/toss/toss_bench.py [count] [rounds] [existing]

existing: messages already in the area before each toss (default 0), to show
that the cost does not grow with the area.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs  # noqa: E402


def sample(i):
    body = "".join("Line %d of message %d, some ordinary text to fill it.\r\n" % (j, i)
                   for j in range(15))
    return ("From: Sender %d <sender%d@example.org>\r\nTo: night.owl@bbs.example\r\n"
            "Subject: Message %d\r\nDate: Tue, 22 Dec 2026 04:30:00 +0000\r\n"
            "X-Mailer: bench\r\n\r\n" % (i, i, i)) + body


def write_spool(path, count, first=1):
    with open(path, "wb") as f:
        for i in range(first, first + count):
            f.write(collect_bbs.spool_entry("night owl", 5, i, sample(i)))


def clear_area(bbs):
    for ext in (".jhr", ".jdt", ".jdx", ".jlr"):
        try:
            os.unlink(bbs.base_path(5) + ext)
        except FileNotFoundError:
            pass


def fill_area(bbs, existing, spool):
    if existing:
        write_spool(spool, existing, first=10 ** 6)
        bbs.qormail("-T", timeout=3600)


def run_qormail(bbs, spool, count, existing):
    """Seconds and peak memory (MB) of one qormail -T."""
    clear_area(bbs)
    fill_area(bbs, existing, spool)
    write_spool(spool, count)
    # Peak memory through /usr/bin/time: a child forked from this interpreter
    # would report the interpreter's pages as its own.
    timer = ["/usr/bin/time", "-f", "%M"] if os.path.exists("/usr/bin/time") else []
    start = time.monotonic()
    r = bbs.qormail("-T", timeout=3600) if not timer else subprocess.run(
        timer + [os.path.join(collect_bbs.qor_bin(), "qormail"), "-T"], cwd=bbs.work, env=bbs.env(),
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=3600)
    elapsed = time.monotonic() - start
    got = len(collect_bbs.read_jam(bbs.base_path(5))) - existing
    if r.returncode != 0 or got != count:
        sys.exit("qormail -T failed: exit %d, %d of %d in the area" % (r.returncode, got, count))
    peak = int(r.stderr.decode().split()[-1]) / 1024 if timer else 0.0
    return elapsed, peak


def run_floor(bbs, spool, count, existing):
    clear_area(bbs)
    fill_area(bbs, existing, spool)
    write_spool(spool, count)
    floor = os.path.join(collect_bbs.qor_bin(), "toss_floor")
    start = time.monotonic()
    subprocess.run([floor, spool, bbs.base_path(5)], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    existing = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    root = tempfile.mkdtemp(prefix="qtb.")
    try:
        bbs = collect_bbs.Bbs(root, sysop="Sysop", areas={5: "Email"},
                              users=[("Night Owl", "", "")])
        spool = os.path.join(bbs.work, "email_in.qor")
        write_spool(spool, count)
        size = os.path.getsize(spool)
        ours, floor, peak = [], [], 0.0
        for _ in range(rounds):
            floor.append(run_floor(bbs, spool, count, existing))
            seconds, rss = run_qormail(bbs, spool, count, existing)
            ours.append(seconds)
            peak = max(peak, rss)
        q, f = statistics.median(ours), statistics.median(floor)
        print("toss: %d messages (%.1f MB spool) into an area of %d, medians of %d rounds:"
              % (count, size / 1e6, existing, rounds))
        print("  qormail -T  %.2f s (%.0f messages/s, %.0f us each)" % (q, count / q, q / count * 1e6))
        print("  toss_floor  %.2f s (%.0f messages/s, %.0f us each)" % (f, count / f, f / count * 1e6))
        print("  ratio %.2fx  (qormail peak RSS %.1f MB)" % (q / f, peak))
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
