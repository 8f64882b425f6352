#!/usr/bin/python3
"""qormail -S and -P killed at their writes, flushes, renames and unlinks
(strace fault injection), each kill followed by a normal run: every message
written on the BBS arrives at the SMTP sink exactly once (or, for a kill at
the mark written just after the server took a message, once more, which is
counted), none is lost, every one is marked sent in the base, and no spool
or work file is left. The short version for CI: every fsync, rename and
unlink, and every few writes; bench/send/send_kill_bench.py runs them all."""

import tempfile
import unittest

from peers import kill_trials, smtp_sink


class SendKills(unittest.TestCase):
    def run_phase(self, phase, stride_for_writes):
        with tempfile.TemporaryDirectory(prefix="e2e-sendkill-") as d, smtp_sink.SmtpSink() as sink:
            trials = kill_trials.KillTrials(d, sink, messages=2)
            every = trials.run(phase, ["fsync", "rename", "unlink"])
            writes = trials.run(phase, ["write"], stride=stride_for_writes)
        failures = every.failures + writes.failures
        self.assertEqual(failures, [], "\n".join(failures))
        self.assertGreater(every.kills + writes.kills, 5)
        print("%s: %d trials, %d kills, %d messages sent again after a kill at the sent mark"
              % (phase, every.trials + writes.trials, every.kills + writes.kills,
                 every.duplicates + writes.duplicates))

    def test_scan_killed(self):
        self.run_phase("scan", 3)

    def test_post_killed(self):
        self.run_phase("post", 5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
