#!/usr/bin/python3
"""Crash trials (not a test): qormail -R -T collects a mailbox from a local
dovecot and is killed with SIGKILL, then a normal run finishes the work;
every message must then be in the BBS area exactly once and the mailbox
empty. Two kinds of trials:

  random   kills at random moments: a quarter anywhere in the run, the rest
           while mail is being spooled or tossed
  inject   strace kills the run at its N-th write, fsync, rename, ftruncate
           or unlink, for every N that one run makes (deterministic)

    QOR_BIN=build/bin /usr/bin/python3 bench/collectkill/collect_kill.py \\
        [--random 200] [--inject] [--messages 20] [--workers 4]

Prints the trials, the doubled and lost messages, and exits 0 when none
were doubled or lost.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs, dovecot  # noqa: E402

INJECTED = ("write", "fsync", "renameat2", "ftruncate", "unlink", "unlinkat")
CALL_LINE = re.compile(r"^\d+ +(\w+)\(")


def mail(i, rnd):
    # Some messages go to a rule copy and a bounce, so that a message makes
    # more than one spool entry now and then.
    to = "night.owl@bbs.example" if i % 5 else "Stranger <nobody.here@bbs.example>"
    body = "".join("Line %d of message %d.\r\n" % (j, i) for j in range(rnd.randint(3, 60)))
    return ("From: Sender %d <s%d@example.org>\r\nTo: %s\r\nSubject: Trial %03d\r\n"
            "Date: Tue, 22 Dec 2026 04:30:00 +0000\r\n\r\n%s" % (i, i, to, i, body)).encode()


class Worker:
    """One BBS and one dovecot; runs trials one after another."""

    def __init__(self, count, seed):
        self.root = tempfile.mkdtemp(prefix="qck.")
        self.count = count
        self.rnd = random.Random(seed)
        self.bbs = collect_bbs.Bbs(self.root, sysop="Sysop Sam", areas={5: "Email"},
                                   users=[("Night Owl", "", ""), ("Sysop Sam", "", "")])
        self.srv = dovecot.Pop3Server(users={"bbs": "secret"}).start()
        self.host = "-H127.0.0.1:%d" % self.srv.port
        self.mailbox = [mail(i, self.rnd) for i in range(1, count + 1)]
        self.want = sorted("Trial %03d" % i for i in range(1, count + 1))

    def reset(self):
        for name in os.listdir(self.bbs.work):
            os.remove(os.path.join(self.bbs.work, name))
        for name in os.listdir(self.bbs.msgbase):
            if name.startswith("area"):
                os.remove(os.path.join(self.bbs.msgbase, name))
        lock = os.path.join(self.bbs.system, "runmail.lck")
        if os.path.exists(lock):
            os.remove(lock)
        for sub in ("new", "cur"):
            d = self.srv.maildir("bbs", sub)
            for name in os.listdir(d):
                os.remove(os.path.join(d, name))
        self.srv.seed("bbs", self.mailbox)
        self.srv._chown_tree()

    def command(self, prefix=()):
        return list(prefix) + [os.path.join(collect_bbs.qor_bin(), "qormail"), "-R", "-T", "-A5",
                               self.host, "-Ubbs@secret"]

    def spawn(self, prefix=()):
        return subprocess.Popen(self.command(prefix), cwd=self.bbs.work, env=self.bbs.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def finish_and_check(self):
        """The run after the kill; returns (doubled, lost) subjects."""
        lock = os.path.join(self.bbs.system, "runmail.lck")
        if os.path.exists(lock):
            os.remove(lock)  # a killed copy cannot remove it
        r = self.bbs.qormail("-R", "-T", "-A5", self.host, "-Ubbs@secret", timeout=600)
        got = [m["subject"] for m in collect_bbs.read_jam(self.bbs.base_path(5))]
        got = [s for s in got if s.startswith("Trial ")]
        doubled = sorted(set(s for s in got if got.count(s) > 1))
        lost = sorted(set(self.want) - set(got))
        left = len(self.srv.messages("bbs"))
        if r.returncode != 0 or left:
            lost.append("(run after the kill: exit %d, %d left on the server)" % (r.returncode, left))
        return doubled, lost

    def calibrate(self):
        self.reset()
        start = time.monotonic()
        p = self.spawn()
        spool = os.path.join(self.bbs.work, "email_in.qor")
        first = None
        while p.poll() is None:
            if first is None and os.path.exists(spool):
                first = time.monotonic() - start
            time.sleep(0.002)
        total = time.monotonic() - start
        return total, first if first is not None else total * 0.8

    def random_trial(self, total, first):
        self.reset()
        spool = os.path.join(self.bbs.work, "email_in.qor")
        start = time.monotonic()
        p = self.spawn()
        if self.rnd.random() < 0.25:
            moment, phase = self.rnd.uniform(0, total), "anywhere"
            while p.poll() is None and time.monotonic() - start < moment:
                time.sleep(0.001)
        else:
            phase = "spooling/tossing"
            while p.poll() is None and not os.path.exists(spool) and time.monotonic() - start < total * 3:
                time.sleep(0.0005)
            delay = self.rnd.uniform(0, max(total - first, 0.05))
            end = time.monotonic() + delay
            while p.poll() is None and time.monotonic() < end:
                time.sleep(0.0005)
        killed = p.poll() is None
        if killed:
            p.send_signal(signal.SIGKILL)
        p.wait()
        return (phase if killed else "ended before the kill",) + self.finish_and_check()

    def count_calls(self, call):
        self.reset()
        out = os.path.join(self.root, "strace.out")
        p = self.spawn(["strace", "-f", "-qq", "-o", out, "-e", "trace=" + call])
        p.wait()
        with open(out) as f:
            return sum(1 for line in f if (CALL_LINE.match(line) or [None, None])[1] == call)

    def inject_trial(self, call, n):
        self.reset()
        p = self.spawn(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                        "-e", "inject=%s:signal=KILL:when=%d" % (call, n)])
        p.wait()
        return ("%s #%d" % (call, n),) + self.finish_and_check()

    def close(self):
        self.srv.close()
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--random", type=int, default=200, help="random kill trials")
    ap.add_argument("--inject", action="store_true", help="also kill at every write/fsync/rename...")
    ap.add_argument("--messages", type=int, default=20)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    # A stop request still stops the servers and removes the directories.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    workers = [Worker(args.messages, args.seed * 100 + i) for i in range(args.workers)]
    try:
        total, first = workers[0].calibrate()
        print("one run: %.2f s, first spool write after %.2f s" % (total, first))
        jobs = [("random", None, None)] * args.random
        if args.inject:
            for call in INJECTED:
                k = workers[0].count_calls(call)
                print("%s calls in one run: %d" % (call, k))
                jobs += [("inject", call, n) for n in range(1, k + 1)]
        results = []
        lock = threading.Lock()

        def run(w):
            while True:
                with lock:
                    if not jobs:
                        return
                    kind, call, n = jobs.pop(0)
                r = w.random_trial(total, first) if kind == "random" else w.inject_trial(call, n)
                with lock:
                    results.append(r)
                    if r[1] or r[2]:
                        print("FAULT at %s: doubled %s, lost %s" % r, flush=True)

        threads = [threading.Thread(target=run, args=(w,)) for w in workers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        for w in workers:
            w.close()

    by_phase = {}
    for phase, doubled, lost in results:
        key = phase.split(" #")[0]
        s = by_phase.setdefault(key, [0, 0, 0])
        s[0] += 1
        s[1] += bool(doubled)
        s[2] += bool(lost)
    print("trials: %d" % len(results))
    for key, (n, d, l) in sorted(by_phase.items()):
        print("  %-22s %4d trials, %d with a doubled message, %d with a lost one" % (key, n, d, l))
    bad = sum(1 for _, d, l in results if d or l)
    print("doubled or lost: %d of %d trials" % (bad, len(results)))
    return 0 if bad == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
