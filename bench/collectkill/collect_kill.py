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
import signal
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers.collect_kill import INJECTED, Worker, run_trials  # noqa: E402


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
        jobs = [("random", None)] * args.random
        if args.inject:
            for call in INJECTED:
                k = workers[0].count_calls(call)
                print("%s calls in one run: %d" % (call, k))
                jobs += [(call, n) for n in range(1, k + 1)]

        def report(r):
            if r[1] or r[2]:
                print("FAULT at %s: doubled %s, lost %s" % r, flush=True)

        results = run_trials(workers, jobs, total, first, report)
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
