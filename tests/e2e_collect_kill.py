#!/usr/bin/python3
"""qormail -R -T killed with SIGKILL while it collects from dovecot and
tosses: at its first writes, at each flush to disk, at writes spread over
the run (strace), and at a few random moments. After a normal run every
message is in the BBS once and the mailbox is empty. The long version with
hundreds of trials is bench/collectkill/collect_kill.py."""

import unittest

from peers.collect_kill import Worker, run_trials


class CollectKilled(unittest.TestCase):
    def test_nothing_lost_or_doubled(self):
        workers = [Worker(12, seed) for seed in (7, 8)]
        try:
            writes = workers[0].count_calls("write")
            fsyncs = workers[0].count_calls("fsync")
            self.assertGreater(writes, 10)
            jobs = [("fsync", n) for n in range(1, min(fsyncs, 4) + 1)]
            jobs += [("write", n) for n in sorted(set([1, 2, 3] + list(range(4, writes + 1, max(writes // 6, 1)))))]
            total, first = workers[0].calibrate()
            jobs += [("random", 0)] * 4
            results = run_trials(workers, jobs, total, first)
        finally:
            for w in workers:
                w.close()
        faults = [r for r in results if r[1] or r[2]]
        self.assertEqual(faults, [], "trials with a doubled or lost message (phase, doubled, lost)")
        self.assertGreaterEqual(len(results), 12)


if __name__ == "__main__":
    unittest.main(verbosity=2)
