#!/usr/bin/python3
"""Benchmark (not a test): collect a mailbox of 2,000 messages from a local
dovecot with qormail -R, then toss them with qormail -T, and report messages
per second for each step and for both together.

    QOR_BIN=build/bin /usr/bin/python3 bench/collect/collect_bench.py [count]
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs, dovecot  # noqa: E402


def sample(i):
    body = "".join("Line %d of message %d, some ordinary text to fill it.\r\n" % (j, i)
                   for j in range(15))
    return ("From: Sender %d <sender%d@example.org>\r\nTo: Night Owl <night.owl@bbs.example>\r\n"
            "Subject: Message %d\r\nDate: Tue, 22 Dec 2026 04:30:00 +0000\r\n"
            "X-Mailer: bench\r\n\r\n" % (i, i, i) + body).encode()


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    root = tempfile.mkdtemp(prefix="qcb.")
    try:
        bbs = collect_bbs.Bbs(root, sysop="Sysop", areas={5: "Email"},
                              users=[("Night Owl", "", "")])
        with dovecot.Pop3Server(users={"bbs": "secret"}) as srv:
            srv.seed("bbs", [sample(i) for i in range(1, count + 1)])
            srv.start()
            host = "-H127.0.0.1:%d" % srv.port
            start = time.monotonic()
            r1 = bbs.qormail("-R", "-A5", host, "-Ubbs@secret", timeout=3600)
            collected = time.monotonic() - start
            start = time.monotonic()
            r2 = bbs.qormail("-T", timeout=3600)
            tossed = time.monotonic() - start
            left = len(srv.messages("bbs"))
        n = len(collect_bbs.read_jam(bbs.base_path(5)))
        ok = r1.returncode == 0 and r2.returncode == 0 and n == count and left == 0
        print("collect: %d messages in %.2f s: %.0f messages/s" % (count, collected, count / collected))
        print("toss:    %d messages in %.2f s: %.0f messages/s" % (count, tossed, count / tossed))
        print("both:    %.0f messages/s%s" % (count / (collected + tossed), "" if ok else
              "  (FAILED: exits %d/%d, %d in the area, %d left on the server)"
              % (r1.returncode, r2.returncode, n, left)))
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
