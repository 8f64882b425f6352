#!/usr/bin/python3
"""A full (ENOSPC) or failing (EIO) disk under qormail, injected by strace at
a sample of the writes, flushes, renames, truncations and links of a run:
a collect and toss of five mails (one with an attachment), and a scan and
a post of three BBS messages. A run that meets the failure must end
non-zero and name the error on the console (or have done everything
regardless); nothing may be deleted on the server that is not stored;
the next run, with the disk whole, must complete everything exactly once
and leave nothing behind (tests/peers/fault_sweep.py; bench/faultsweep
runs every point).

QOR_FAULT_POINTS (default 4) is the number of points tried per call kind."""

import os
import shutil
import tempfile
import unittest

from peers import fault_sweep, smtp_sink


class DiskFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qdf.")
        cls.limit = int(os.environ.get("QOR_FAULT_POINTS", "4"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_collect_and_toss(self):
        for error in ("ENOSPC", "EIO"):
            with self.subTest(error=error):
                counts, t = fault_sweep.sweep(os.path.join(self.root, "c" + error), error, self.limit)
                print("collect+toss %s: %d trials: silent %d, lost %d, doubled %d, debris %d"
                      % (error, t["trials"], t["silent"], t["lost"], t["doubled"], t["debris"]))
                self.assertGreater(t["trials"], 10)
                self.assertEqual(t["cases"], [])

    def test_scan_and_post(self):
        for error in ("ENOSPC", "EIO"):
            with self.subTest(error=error), smtp_sink.SmtpSink() as sink:
                t = fault_sweep.send_sweep(os.path.join(self.root, "s" + error), sink, error, self.limit)
                print("scan+post %s: %d trials: silent %d, failed %d, resent %d"
                      % (error, t["trials"], t["silent"], t["failed"], t["resent"]))
                self.assertGreater(t["trials"], 10)
                self.assertEqual(t["cases"], [])


if __name__ == "__main__":
    unittest.main()
