#!/usr/bin/python3
"""Attachments stored exactly once. A toss of two attachment mails into a
JAM, a Squish and a Hudson area (each created by that toss, with its file
database) is killed at a sample of its writes, fsyncs, renames, unlinks,
mkdirs, openats and links (strace), then run to its end: every mail must be
in its area once, every attachment listed in the file database once with
its content, no unlisted file in the file area, no stray attachment
directory, and nothing left in TEMP, the work directory or beside the
bases (tests/peers/attach_sweep.py; bench/attachkill runs every point).

QOR_KILL_POINTS (default 4) is the number of points tried per call kind.
Also: a mail whose base cannot be opened is not decoded at all, however
often the toss runs, and is stored once when the base opens again."""

import os
import shutil
import tempfile
import unittest

from peers import attach_sweep


class AttachmentsExactlyOnce(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qao.")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_killed_toss_sample(self):
        limit = int(os.environ.get("QOR_KILL_POINTS", "4"))
        for fmt in ("J", "S", "H"):
            with self.subTest(format=fmt):
                counts, t = attach_sweep.sweep(os.path.join(self.root, fmt), fmt, limit)
                print("%s: %d trials: lost %d, doubled %d, extra copies %d, debris %d"
                      % (fmt, t["trials"], t["lost"], t["doubled"], t["extra"], t["debris"]))
                self.assertGreater(t["trials"], 20)
                self.assertEqual(t["cases"], [])

    def test_unopenable_base_is_not_decoded(self):
        s = attach_sweep.Sweep(os.path.join(self.root, "closed"), "J")
        root = s.fresh()
        blocker = os.path.join(root, "bbs", "msgbase", "email.jhr")
        os.makedirs(blocker)  # a directory where the base header belongs: it cannot open
        for run in range(3):
            s.qormail(root)
            self.assertEqual(os.listdir(os.path.join(root, "bbs", "files")), [], "run %d stored files" % run)
            self.assertEqual(os.listdir(os.path.join(root, "bbs", "attach")), [], "run %d" % run)
            self.assertTrue(os.path.exists(os.path.join(root, "work", "email_in.qor")), "the mail is kept")
        os.rmdir(blocker)
        r = s.qormail(root)
        self.assertEqual(r.returncode, 0, r.stdout.decode("cp437"))
        v = s.judge(root)
        self.assertEqual({k: x for k, x in v.items() if x}, {})

    def test_work_directory_of_a_killed_run_is_removed(self):
        s = attach_sweep.Sweep(os.path.join(self.root, "temp"), "J")
        root = s.fresh()
        temp = os.path.join(root, "bbs", "temp")
        left = os.path.join(temp, "22143784.999")
        os.makedirs(left)
        with open(os.path.join(left, "$QOR$ATT.$$$"), "wb") as f:
            f.write(b"From: x\r\n\r\nwhole mail\r\n")
        other = os.path.join(temp, "12345678.999")
        os.makedirs(other)
        with open(os.path.join(other, "notes.txt"), "w") as f:
            f.write("not ours")
        s.qormail(root)
        self.assertFalse(os.path.exists(left))
        self.assertTrue(os.path.exists(os.path.join(other, "notes.txt")), "a directory with other files stays")


if __name__ == "__main__":
    unittest.main()
