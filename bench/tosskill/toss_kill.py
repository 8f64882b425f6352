#!/usr/bin/python3
"""Kill trials (not a test): qormail -T is killed with SIGKILL at random
moments, and once at every write, fsync, rename, truncate and unlink of a
toss run (strace fault injection); after each kill a toss runs to its end,
and the JAM area must then hold every spooled message exactly once, its
ActiveMsgs must equal the indexed messages, and the spool must be gone.

    QOR_BIN=build/bin /usr/bin/python3 bench/tosskill/toss_kill.py [trials] [messages]

trials: random kills (default 200); messages: spool size (default 40; the
injection runs use a quarter of it, at least 8). Prints the figures and exits
1 on the first trial that lost or doubled a message.
"""

import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs, strace_kill  # noqa: E402

AREA = 5
INJECTED = ("pwrite64", "write", "fsync", "rename", "ftruncate", "unlink")


def entry(number, text, area=AREA):
    return collect_bbs.spool_entry("night owl", area, number, text)


def sample(i):
    # Every tenth message is long, so texts of several blocks are cut too.
    lines = 400 if i % 10 == 0 else 8
    body = "".join("Line %d of message %d.\r\n" % (j, i) for j in range(lines))
    return ("From: Sender %d <s%d@example.org>\r\nTo: night.owl@bbs.example\r\n"
            "Subject: Message %d\r\nX-Mailer: kill trials\r\n\r\n" % (i, i, i)) + body


# An entry for an area that does not exist: it stays in the spool, so every
# toss ends by rewriting the spool with it (work file, flush, rename).
KEPT_NUMBER = 9999


class Trials:
    def __init__(self, root, messages, keep_one=False):
        self.keep_one = keep_one
        self.bbs = collect_bbs.Bbs(root, sysop="Sysop", areas={AREA: "Email"},
                                   users=[("Night Owl", "", "")])
        self.messages = messages
        self.spool = os.path.join(self.bbs.work, "email_in.qor")
        self.qormail = os.path.join(collect_bbs.qor_bin(), "qormail")

    def reset(self, messages):
        for ext in (".jhr", ".jdt", ".jdx", ".jlr"):
            try:
                os.unlink(self.bbs.base_path(AREA) + ext)
            except FileNotFoundError:
                pass
        for name in os.listdir(self.bbs.work):
            os.unlink(os.path.join(self.bbs.work, name))
        with open(self.spool, "wb") as f:
            for i in range(1, messages + 1):
                f.write(entry(i, sample(i)))
                if self.keep_one and i == messages // 2:
                    f.write(entry(KEPT_NUMBER, sample(KEPT_NUMBER), area=99))

    def start(self, prefix=()):
        return subprocess.Popen(list(prefix) + [self.qormail, "-T"], cwd=self.bbs.work,
                                env=self.bbs.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def clear_stale_lock(self):
        # A killed qormail leaves its semaphore; until a run can tell a dead
        # owner from a live one, the trials remove it as the sysop would.
        try:
            os.unlink(os.path.join(self.bbs.system, "runmail.lck"))
        except FileNotFoundError:
            pass

    def finish(self):
        self.clear_stale_lock()
        r = self.bbs.qormail("-T", timeout=300)
        return r.returncode

    def verdict(self, messages):
        """None when the area holds every message once, else what is wrong."""
        if self.keep_one:
            kept = [msgnum for _name, msgnum, _area, _attr, _text in self.bbs.spool() or []]
            if kept != [KEPT_NUMBER]:
                return "spool holds %s instead of the one waiting entry" % kept
        elif os.path.exists(self.spool):
            return "spool left after a finished toss"
        try:
            got = collect_bbs.read_jam(self.bbs.base_path(AREA))
        except AssertionError as e:
            return "damaged base: %s" % e
        subjects = [m["subject"] for m in got]
        want = ["Message %d" % i for i in range(1, messages + 1)]
        doubled = sorted({s for s in subjects if subjects.count(s) > 1})
        lost = sorted(set(want) - set(subjects))
        if doubled or lost:
            return "doubled %s, lost %s" % (doubled, lost)
        with open(self.bbs.base_path(AREA) + ".jhr", "rb") as f:
            active, = struct.unpack_from("<I", f.read(16), 12)
        if active != len(got):
            return "ActiveMsgs %d, %d messages indexed" % (active, len(got))
        return None

    def full_run_seconds(self):
        self.reset(self.messages)
        start = time.monotonic()
        self.start().wait()
        return time.monotonic() - start

    def random_kills(self, trials, seed=1):
        rng = random.Random(seed)
        span = self.full_run_seconds()
        kills = 0
        for trial in range(trials):
            self.reset(self.messages)
            # One or two kills at random moments, then a toss to the end.
            for _ in range(1 + (trial % 2)):
                self.clear_stale_lock()
                p = self.start()
                time.sleep(rng.uniform(0, span))
                if p.poll() is None:
                    p.send_signal(signal.SIGKILL)
                    kills += 1
                p.wait()
            if self.finish() != 0:
                return kills, "trial %d: the finishing toss failed" % trial
            problem = self.verdict(self.messages)
            if problem:
                return kills, "random trial %d: %s" % (trial, problem)
        return kills, None

    def count_calls(self, messages):
        self.reset(messages)
        log = os.path.join(self.bbs.root, "strace.count")
        self.start(strace_kill.trace_prefix(log, INJECTED)).wait()
        return strace_kill.count_calls(log, INJECTED)

    def injected_kills(self, messages, step=1):
        counts = self.count_calls(messages)
        done = 0
        for call, total in counts.items():
            for n in range(1, total + 1, step):
                self.reset(messages)
                self.clear_stale_lock()
                self.start(strace_kill.kill_prefix(call, n)).wait()
                done += 1
                if self.finish() != 0:
                    return counts, done, "kill at %s #%d: the finishing toss failed" % (call, n)
                problem = self.verdict(messages)
                if problem:
                    return counts, done, "kill at %s #%d: %s" % (call, n, problem)
        return counts, done, None


def main():
    trials = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    messages = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    root = tempfile.mkdtemp(prefix="qtk.")
    try:
        t = Trials(root, messages)
        start = time.monotonic()
        kills, problem = t.random_kills(trials)
        print("random kills: %d trials of %d messages, %d kills, %s (%.0f s)"
              % (trials, messages, kills, problem or "nothing lost or doubled", time.monotonic() - start))
        if problem:
            return 1
        start = time.monotonic()
        small = max(8, messages // 4)
        for keep_one in (False, True):
            t = Trials(os.path.join(root, "keep" if keep_one else "all"), messages, keep_one)
            counts, done, problem = t.injected_kills(small)
            print("injected kills%s: %d runs of %d messages, one at every %s (%.0f s): %s"
                  % (" (one entry kept, spool rewritten)" if keep_one else "", done, small,
                     ", ".join("%s (%d)" % kv for kv in counts.items()),
                     time.monotonic() - start, problem or "nothing lost or doubled"))
            if problem:
                return 1
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
