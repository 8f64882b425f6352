#!/usr/bin/python3
"""Benchmark (not a test): 2,000 messages written on a BBS are scanned with
qormail -S and posted with qormail -P to a local aiosmtpd sink; beside it,
a plain Python smtplib loop sends the same 2,000 messages to the same sink
(one connection, HELO, MAIL, RCPT and DATA per message) as the floor.
Reports messages per second of each (median of the runs) and the ratio.

    QOR_BIN=build/bin /usr/bin/python3 bench/send/send_bench.py [count] [runs]
"""

import os
import shutil
import smtplib
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs, send_bbs, smtp_sink  # noqa: E402

BODY = b"".join(b"Line %d of a message written on the BBS, some ordinary text.\n" % j for j in range(15))


def smtplib_floor(port, messages):
    start = time.monotonic()
    c = smtplib.SMTP("127.0.0.1", port)
    for m in messages:
        c.helo("bbs.example")
        c.sendmail("night.owl@bbs.example", ["friend@example.org"], m)
    c.quit()
    return time.monotonic() - start


def one_run(count):
    root = tempfile.mkdtemp(prefix="qsb.")
    try:
        bbs = collect_bbs.Bbs(root, sysop="Sysop", areas={5: "Email"})
        send_bbs.write(bbs, 5, b"Night Owl", b"friend@example.org", b"Bench", BODY, count=count)
        with smtp_sink.SmtpSink(transcript=False) as sink:
            start = time.monotonic()
            r1 = bbs.qormail("-S", "-C5", timeout=3600)
            scanned = time.monotonic() - start
            messages = [e["text"] for e in send_bbs.outgoing(bbs)]
            start = time.monotonic()
            r2 = bbs.qormail("-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example", timeout=3600)
            posted = time.monotonic() - start
            got = len(sink.wait_for(count, timeout=60))
        with smtp_sink.SmtpSink(transcript=False) as sink:
            floor = smtplib_floor(sink.port, messages)
            got_floor = len(sink.wait_for(count, timeout=60))
        ok = (r1.returncode == 0 and r2.returncode == 0 and len(messages) == count and got == count
              and got_floor == count and send_bbs.outgoing(bbs) is None)
        return ok, scanned, posted, floor
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    results = [one_run(count) for _ in range(runs)]
    ok = all(r[0] for r in results)
    scan = statistics.median(r[1] for r in results)
    post = statistics.median(r[2] for r in results)
    floor = statistics.median(r[3] for r in results)
    print("messages: %d, runs: %d (medians)" % (count, runs))
    print("scan  qormail -S:      %.2f s  %6.0f messages/s" % (scan, count / scan))
    print("post  qormail -P:      %.2f s  %6.0f messages/s" % (post, count / post))
    print("both  -S then -P:      %.2f s  %6.0f messages/s" % (scan + post, count / (scan + post)))
    print("floor smtplib loop:    %.2f s  %6.0f messages/s" % (floor, count / floor))
    print("ratio post/floor:      %.2f   (scan+post/floor: %.2f)" % (floor / post, floor / (scan + post)))
    if not ok:
        print("FAILED: a run did not deliver every message")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
