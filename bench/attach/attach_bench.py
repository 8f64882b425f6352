#!/usr/bin/python3
"""Benchmark (not a test): toss 500 mails with a 1 MB attachment each into a
JAM area with a file area (qormail -T), and report the decoded attachment
megabytes per second beside a plain `base64 -d` of the same data, the floor
that no decoder writing files can beat by much. Three runs; medians.

    QOR_BIN=build/bin /usr/bin/python3 bench/attach/attach_bench.py [count] [runs]
"""

import base64
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs, filebase  # noqa: E402

MB = 1000 * 1000


def mail(i, encoded):
    head = ("From: Sender <sender@example.org>\r\nTo: night.owl@bbs.example\r\nSubject: File %d\r\n"
            "Date: Tue, 22 Dec 2026 04:30:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b%d\"\r\n\r\n--b%d\r\n"
            "Content-Type: text/plain\r\n\r\nThe file of mail %d.\r\n--b%d\r\n"
            "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"file%04d.bin\"\r\n\r\n" % (i, i, i, i, i, i))
    return head.encode() + encoded + ("\r\n--b%d--\r\n" % i).encode()


def one_run(count, size, bin_dir, scratch):
    root = tempfile.mkdtemp(prefix="qab.", dir=scratch)
    try:
        filebase.make_attachment_system(root, bin_dir)
        work = os.path.join(root, "work")
        os.makedirs(work)
        payload = os.urandom(size)
        plain = base64.encodebytes(payload)  # 76 characters a line
        encoded = plain.replace(b"\n", b"\r\n")
        with open(os.path.join(work, "email_in.qor"), "wb") as f, \
                open(os.path.join(root, "all.b64"), "wb") as raw:
            for i in range(1, count + 1):
                f.write(collect_bbs.spool_entry("night owl", 5, i, mail(i, encoded)))
                raw.write(plain)
        subprocess.run(["sync"])

        env = dict(os.environ, QORBBS=os.path.join(root, "bbs"), TZ="UTC", TEMP=os.path.join(root, "bbs"))
        start = time.monotonic()
        r = subprocess.run([os.path.join(bin_dir, "qormail"), "-T"], cwd=work, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        toss = time.monotonic() - start

        start = time.monotonic()
        with open(os.path.join(root, "all.b64"), "rb") as src, open(os.path.join(root, "all.bin"), "wb") as dst:
            subprocess.run(["base64", "-d"], stdin=src, stdout=dst, check=True)
        floor = time.monotonic() - start

        files = os.listdir(os.path.join(root, "bbs", "files"))
        entries, _sizes = filebase.read_fdb(os.path.join(root, "bbs", "fdb"), 1)
        want = hashlib.sha256(payload).hexdigest()
        with open(os.path.join(root, "bbs", "files", "file%04d.bin" % count), "rb") as f:
            same = hashlib.sha256(f.read()).hexdigest() == want
        ok = r.returncode == 0 and len(files) == count and len(entries) == count and same
        if not ok:
            print("FAILED: exit %d, %d files, %d entries, last file %s\n%s"
                  % (r.returncode, len(files), len(entries), "intact" if same else "differs",
                     r.stdout.decode("cp437")[-2000:]))
        return ok, toss, floor
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    size = MB + 2  # whole base64 groups, so that the floor's input is one stream
    bin_dir = collect_bbs.qor_bin()
    scratch = os.environ.get("QOR_BENCH_DIR") or None
    tosses, floors = [], []
    for _ in range(runs):
        ok, toss, floor = one_run(count, size, bin_dir, scratch)
        if not ok:
            return 1
        tosses.append(toss)
        floors.append(floor)
    data_mb = count * size / MB
    toss, floor = statistics.median(tosses), statistics.median(floors)
    print("attach: %d mails with a %.0f MB attachment each (%.0f MB decoded), median of %d runs"
          % (count, size / MB, data_mb, runs))
    print("  qormail -T   %6.2f s  %7.1f MB/s  (%.1f mails/s)" % (toss, data_mb / toss, count / toss))
    print("  base64 -d    %6.2f s  %7.1f MB/s  (floor)" % (floor, data_mb / floor))
    print("  ratio        %6.2f x the floor's time" % (toss / floor))
    return 0


if __name__ == "__main__":
    sys.exit(main())
