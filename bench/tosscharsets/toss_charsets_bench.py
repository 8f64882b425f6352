#!/usr/bin/python3
"""Benchmark (not a test): qormail -T of 20,000 collected mails in UTF-8
(quoted-printable bodies with umlauts and box drawing, RFC 2047 encoded
subjects and sender names) beside the same mails in plain ASCII (the same
header lines, US-ASCII and 7bit), alternating,
and the ratio of the medians. The conversion must not change the toss's
shape: the ratio is to stay within 1.2.

    QOR_BIN=build/bin /usr/bin/python3 bench/tosscharsets/toss_charsets_bench.py [count] [rounds]
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs  # noqa: E402

LINES = 15


def ascii_mail(i):
    body = "".join("Line %d of message %d, some ordinary text to fill it.\r\n" % (j, i) for j in range(LINES))
    return ("From: Sender %d <sender%d@example.org>\r\nTo: night.owl@bbs.example\r\n"
            "Subject: Gruesse aus Koeln %d\r\nDate: Tue, 22 Dec 2026 04:30:00 +0000\r\n"
            "Message-ID: <%d@example.org>\r\nX-Mailer: bench\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
            % (i, i, i, i)) + body


def utf8_mail(i):
    body = "".join("Zeile %d von Nachricht %d, gew=C3=B6hnlicher Text =E2=95=94=E2=95=90 f=C3=BCr alle.\r\n"
                   % (j, i) for j in range(LINES))
    return ("From: =?utf-8?q?J=C3=BCrgen_M=C3=BCller_%d?= <sender%d@example.org>\r\nTo: night.owl@bbs.example\r\n"
            "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln_%d?=\r\nDate: Tue, 22 Dec 2026 04:30:00 +0000\r\n"
            "Message-ID: <%d@example.org>\r\nX-Mailer: bench\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            % (i, i, i, i)) + body


def write_spool(path, count, make):
    with open(path, "wb") as f:
        for i in range(1, count + 1):
            f.write(collect_bbs.spool_entry("night owl", 5, i, make(i)))


def toss(bbs, spool, count, make):
    for ext in (".jhr", ".jdt", ".jdx", ".jlr"):
        try:
            os.unlink(bbs.base_path(5) + ext)
        except FileNotFoundError:
            pass
    write_spool(spool, count, make)
    start = time.monotonic()
    r = bbs.qormail("-T", timeout=3600)
    elapsed = time.monotonic() - start
    got = collect_bbs.read_jam(bbs.base_path(5))
    if r.returncode != 0 or len(got) != count:
        sys.exit("qormail -T failed: exit %d, %d of %d in the area" % (r.returncode, len(got), count))
    return elapsed, got


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    root = tempfile.mkdtemp(prefix="qtc.")
    try:
        bbs = collect_bbs.Bbs(root, sysop="Sysop", areas={5: "Email"}, users=[("Night Owl", "", "")])
        spool = os.path.join(bbs.work, "email_in.qor")
        plain, utf8 = [], []
        for _ in range(rounds):
            seconds, _ = toss(bbs, spool, count, ascii_mail)
            plain.append(seconds)
            seconds, got = toss(bbs, spool, count, utf8_mail)
            utf8.append(seconds)
        sample = got[0]
        if not sample["subject"].startswith("Gr\u00fc\u00dfe aus K\u00f6ln"):
            sys.exit("the UTF-8 mails were not converted: subject %r" % sample["subject"])
        a, u = statistics.median(plain), statistics.median(utf8)
        print("toss of %d mails, medians of %d rounds:" % (count, rounds))
        print("  ASCII               %.2f s (%.0f us each)" % (a, a / count * 1e6))
        print("  UTF-8, QP, encoded  %.2f s (%.0f us each)" % (u, u / count * 1e6))
        print("  ratio %.2fx (limit 1.20x)" % (u / a))
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
