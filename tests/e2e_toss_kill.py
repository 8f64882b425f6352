#!/usr/bin/python3
"""qormail -T killed with SIGKILL at random moments and at every write,
fsync, rename, truncate and unlink of one toss (strace fault injection): the
toss that follows leaves every message in the JAM area exactly once, with a
true message count, and the spool gone. The long version is
bench/tosskill/toss_kill.py."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ.get("QOR_SOURCE") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), ".."), "bench", "tosskill"))
import toss_kill  # noqa: E402


class TossKills(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qtk.")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_random_kills(self):
        trials = toss_kill.Trials(self.root, messages=20)
        kills, problem = trials.random_kills(30, seed=7)
        self.assertIsNone(problem)
        self.assertGreater(kills, 10, "too few runs were killed before their end")

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_kill_at_every_write(self):
        for keep_one in (False, True):
            trials = toss_kill.Trials(os.path.join(self.root, str(keep_one)), messages=8, keep_one=keep_one)
            counts, done, problem = trials.injected_kills(8)
            self.assertIsNone(problem)
            self.assertGreater(counts["write"] + counts["pwrite64"], 20)
            self.assertGreater(counts["fsync"], 0)
            if keep_one:
                self.assertGreater(counts["rename"], 0)


if __name__ == "__main__":
    unittest.main()
