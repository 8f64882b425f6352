#!/usr/bin/python3
"""Benchmark (not a test): collect a mailbox of 2,000 messages from a local
dovecot with qormail -R, side by side with the floor, a plain Python poplib
loop (RETR + DELE per message) over the same mailbox, in alternating runs;
then toss the last collection with qormail -T. Prints medians and the ratio
qormail / floor, once for the whole run and once per message, that is with
the fixed start-up cost of both (an empty mailbox: connect, login, the quiet
waits of qormail's input flushes, QUIT) taken off.

    QOR_BIN=build/bin /usr/bin/python3 bench/collect/collect_bench.py [count] [runs]
"""

import os
import poplib
import shutil
import statistics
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


def poplib_floor(port):
    p = poplib.POP3("127.0.0.1", port)
    p.user("bbs")
    p.pass_("secret")
    count = p.stat()[0]
    for i in range(1, count + 1):
        p.retr(i)
        p.dele(i)
    p.quit()
    return count


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    root = tempfile.mkdtemp(prefix="qcb.")
    try:
        bbs = collect_bbs.Bbs(root, sysop="Sysop", areas={5: "Email"},
                              users=[("Night Owl", "", "")])
        spool = os.path.join(bbs.work, "email_in.qor")
        mailbox = [sample(i) for i in range(1, count + 1)]
        times = {"qormail": [], "floor": [], "qormail0": [], "floor0": []}
        ok = True
        with dovecot.Pop3Server(users={"bbs": "secret"}) as srv:
            srv.start()
            host = "-H127.0.0.1:%d" % srv.port

            def seed(n):
                srv.seed("bbs", mailbox[:n])
                srv._chown_tree()

            def qormail():
                if os.path.exists(spool):
                    os.remove(spool)
                start = time.monotonic()
                r = bbs.qormail("-R", "-A5", host, "-Ubbs@secret", timeout=3600)
                return time.monotonic() - start, r.returncode == 0

            for _ in range(runs):
                for n, key in ((count, ""), (0, "0")):
                    seed(n)
                    took, good = qormail()
                    times["qormail" + key].append(took)
                    ok = ok and good and not srv.messages("bbs")
                    seed(n)
                    start = time.monotonic()
                    got = poplib_floor(srv.port)
                    times["floor" + key].append(time.monotonic() - start)
                    ok = ok and got == n and not srv.messages("bbs")
            # The spool of the last qormail run with mail is gone (the empty
            # run followed); collect once more for the toss.
            seed(count)
            if os.path.exists(spool):
                os.remove(spool)
            bbs.qormail("-R", "-A5", host, "-Ubbs@secret", timeout=3600)
            start = time.monotonic()
            r2 = bbs.qormail("-T", timeout=3600)
            tossed = time.monotonic() - start
        n = len(collect_bbs.read_jam(bbs.base_path(5)))
        ok = ok and r2.returncode == 0 and n == count
        med = {k: statistics.median(v) for k, v in times.items()}
        q, f, q0, f0 = med["qormail"], med["floor"], med["qormail0"], med["floor0"]
        per_q = (q - q0) / count
        per_f = (f - f0) / count
        print("collect %d messages, medians of %d alternating runs:" % (count, runs))
        print("  qormail -R:   %.2f s (empty mailbox: %.2f s, the fixed waits and start-up)" % (q, q0))
        print("  poplib floor: %.2f s (empty mailbox: %.2f s)" % (f, f0))
        print("  ratio, whole run:             %.2fx" % (q / f))
        print("  ratio, per message (%.3f ms vs %.3f ms): %.2fx" % (per_q * 1000, per_f * 1000,
                                                                   per_q / per_f if per_f > 0 else 0))
        print("toss:    %d messages in %.2f s: %.0f messages/s" % (count, tossed, count / tossed))
        if not ok:
            print("FAILED: a run left mail on the server or the area does not hold every message "
                  "(%d of %d)" % (n, count))
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
