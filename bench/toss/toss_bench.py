#!/usr/bin/python3
"""Benchmark (not a test): toss a spool of 20,000 collected messages into an
empty JAM area with qormail -T and report messages per second.

    QOR_BIN=build/bin /usr/bin/python3 bench/toss/toss_bench.py [count]
"""

import os
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs  # noqa: E402


def entry(name, area, number, text):
    data = text.encode("cp437") + b"\0"
    rec = bytearray(521)
    rec[0] = len(name)
    rec[1:1 + len(name)] = name.encode("cp437")
    struct.pack_into("<iiiii", rec, 101, number, area, len(data), 2, 0)
    return bytes(rec) + data


def sample(i):
    body = "".join("Line %d of message %d, some ordinary text to fill it.\r\n" % (j, i)
                   for j in range(15))
    return ("From: Sender %d <sender%d@example.org>\r\nTo: night.owl@bbs.example\r\n"
            "Subject: Message %d\r\nDate: Tue, 22 Dec 2026 04:30:00 +0000\r\n"
            "X-Mailer: bench\r\n\r\n" % (i, i, i)) + body


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    root = tempfile.mkdtemp(prefix="qtb.")
    try:
        bbs = collect_bbs.Bbs(root, sysop="Sysop", areas={5: "Email"},
                              users=[("Night Owl", "", "")])
        with open(os.path.join(bbs.work, "email_in.qor"), "wb") as f:
            for i in range(1, count + 1):
                f.write(entry("night owl", 5, i, sample(i)))
        size = os.path.getsize(os.path.join(bbs.work, "email_in.qor"))
        start = time.monotonic()
        r = bbs.qormail("-T", timeout=3600)
        elapsed = time.monotonic() - start
        msgs = collect_bbs.read_jam(bbs.base_path(5))
        ok = r.returncode == 0 and len(msgs) == count
        print("toss: %d messages (%.1f MB spool) in %.2f s: %.0f messages/s%s"
              % (count, size / 1e6, elapsed, count / elapsed, "" if ok else
                 "  (FAILED: exit %d, %d in the area)" % (r.returncode, len(msgs))))
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
