#!/usr/bin/python3
"""qorserv -NEWS on a disk that fills up: once every write, flush and
truncation of the server fails with ENOSPC (strace attached to the running
server, its sockets untouched), a post is answered 441 and stores nothing,
while GROUP, ARTICLE and XOVER keep being served; the same with EIO. When
the disk has room again, the next post is stored once and the base holds
exactly what it did plus that post."""

import glob
import nntplib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from peers import news_bbs

FAILING = ("write", "pwrite64", "fsync", "fdatasync", "ftruncate")


def article(subject):
    return [b"From: Owl <owl@nest.example>", b"Newsgroups: qor.general", b"Subject: " + subject.encode(), b"",
            b"Body of " + subject.encode()]


class FullDisk(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qnfd.")
        self.bbs = news_bbs.NewsBbs(self.root)
        self.bbs.write(1, "Night Owl", "All", "Hello", "text\n", count=3)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def fail_disk(self, pid, error):
        """strace attached to every thread of pid, failing the disk calls."""
        tids = [os.path.basename(t) for t in glob.glob("/proc/%d/task/*" % pid)]
        cmd = ["/usr/bin/strace", "-f", "-qq", "-o", os.path.join(self.root, "strace.log"),
               "-e", "trace=" + ",".join(FAILING)]
        for call in FAILING:
            cmd += ["-e", "inject=%s:error=%s" % (call, error)]
        for t in tids:
            cmd += ["-p", t]
        s = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # attached
        return s

    def test_posts_refused_reads_served(self):
        with self.bbs.server() as srv:
            n = nntplib.NNTP("127.0.0.1", self.bbs.port, readermode=True, timeout=20)
            n.post(article("Before"))
            _, count, first, last, _ = n.group("qor.general")
            self.assertEqual(count, 4)
            for error in ("ENOSPC", "EIO"):
                tracer = self.fail_disk(srv.pid, error)
                try:
                    with self.assertRaises(nntplib.NNTPTemporaryError) as refused:
                        n.post(article("Refused " + error))
                    self.assertTrue(str(refused.exception).startswith("441"), str(refused.exception))
                    _, c, f, l, _ = n.group("qor.general")
                    self.assertEqual((c, f, l), (count, first, last), error)
                    for number in range(first, last + 1):
                        _, a = n.article(number)
                        self.assertIn(b"", a.lines)
                    self.assertEqual(len(n.over((first, last))[1]), count)
                    # A second reader is served as well.
                    m = nntplib.NNTP("127.0.0.1", self.bbs.port, readermode=True, timeout=20)
                    self.assertEqual(m.group("qor.general")[1], count)
                    m.quit()
                finally:
                    tracer.terminate()
                    tracer.wait()
                time.sleep(0.3)
            n.post(article("After"))
            _, c, f, l, _ = n.group("qor.general")
            self.assertEqual(c, count + 1)
            n.quit()
        dump = self.bbs.jamdump(1)
        subjects = re.findall(r"^subject: (.*)$", dump, re.M)
        self.assertEqual(subjects.count("After"), 1, dump)
        self.assertEqual([s for s in subjects if s.startswith("Refused")], [])
        self.assertEqual(int(re.search(r"^active (\d+)", dump, re.M).group(1)), count + 1)


if __name__ == "__main__":
    unittest.main()
