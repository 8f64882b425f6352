#!/usr/bin/python3
"""Attachments under a toss that is killed: qormail -T of a spool with
attachment mails is killed (strace fault injection, SIGKILL) at one write,
fsync or ftruncate after the other, then run again to its end. Afterwards
no mail may be lost or posted twice, no attachment lost, the file database must be whole
(one index record per header, each describing its header) and every file it
lists must be in the file area with its size.

QOR_KILL_POINTS (default 40) bounds the number of write calls tried, spread
evenly over the run; every fsync and ftruncate is always tried."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from peers import collect_bbs, filebase, strace_kill
from peers.attach_sweep import mail

TAG = {"write": "w", "fsync": "s", "ftruncate": "t"}  # short folders: a file area path has 40 characters


FILES_A = [("first.bin", os.urandom(150000)), ("a long second name.txt", b"second\r\n" * 50)]
FILES_B = [("third.bin", os.urandom(3000))]
SPOOL = (collect_bbs.spool_entry("night owl", 5, 1, mail("Mail A", FILES_A))
         + collect_bbs.spool_entry("night owl", 5, 2, mail("Mail B", FILES_B)))


class KilledToss(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qak.")
        cls.bin = collect_bbs.qor_bin()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def fresh(self, name):
        root = os.path.join(self.root, name)
        os.makedirs(root)
        filebase.make_attachment_system(root, self.bin)  # paths in the records are absolute
        work = os.path.join(root, "work")
        os.makedirs(work)
        with open(os.path.join(work, "email_in.qor"), "wb") as f:
            f.write(SPOOL)
        return root

    def qormail(self, root, inject=None):
        env = dict(os.environ, QORBBS=os.path.join(root, "bbs"), TZ="UTC", TEMP=os.path.join(root, "bbs", "sem"))
        cmd = [os.path.join(self.bin, "qormail"), "-T"]
        if inject:
            cmd = strace_kill.kill_prefix(*inject) + cmd
        return subprocess.run(cmd, cwd=os.path.join(root, "work"), env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)

    def count_calls(self, call):
        root = self.fresh("c" + TAG[call])
        env = dict(os.environ, QORBBS=os.path.join(root, "bbs"), TZ="UTC", TEMP=os.path.join(root, "bbs", "sem"))
        out = os.path.join(self.root, "strace-" + call)
        subprocess.run(strace_kill.trace_prefix(out, [call]) + [os.path.join(self.bin, "qormail"), "-T"],
                       cwd=os.path.join(root, "work"), env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return strace_kill.count_calls(out, [call])[call]

    def check(self, root, what):
        bbs = os.path.join(root, "bbs")
        messages = collect_bbs.read_jam(os.path.join(bbs, "msgbase", "email"))
        for marker in ("Mail A", "Mail B"):
            copies = sum(marker in m["text"] for m in messages)
            self.assertEqual(copies, 1, "%s: %s posted %d times" % (what, marker, copies))
        entries, (hdr, idx, _txt) = filebase.read_fdb(os.path.join(bbs, "fdb"), 1)
        self.assertEqual(hdr % 194, 0, what)
        self.assertEqual(idx, hdr // 194 * 41, what)
        area = os.path.join(bbs, "files")
        listed = {}
        for e in entries:
            self.assertTrue(e["index_ok"], "%s: %r" % (what, e))
            name = e["long_name"] or e["name"]
            path = os.path.join(area, name)
            self.assertTrue(os.path.exists(path), "%s: %s listed but missing" % (what, name))
            self.assertEqual(os.path.getsize(path), e["size"], "%s: %s" % (what, name))
            with open(path, "rb") as f:
                listed[hashlib.sha256(f.read()).hexdigest()] = name
        for name, data in FILES_A + FILES_B:
            self.assertIn(hashlib.sha256(data).hexdigest(), listed, "%s: attachment %s lost" % (what, name))
        if len(os.listdir(area)) > len(FILES_A + FILES_B):
            self.extra_files.append(what)
        self.assertFalse(os.path.exists(os.path.join(root, "work", "email_in.qor")), what)

    def test_killed_at_every_step(self):
        limit = int(os.environ.get("QOR_KILL_POINTS", "40"))
        trials = 0
        self.extra_files = []
        for call in ("write", "fsync", "ftruncate"):
            total = self.count_calls(call)
            points = list(range(1, total + 1))
            if call == "write" and total > limit:
                points = sorted({1 + i * (total - 1) // (limit - 1) for i in range(limit)})
            for n in points:
                what = "killed at %s #%d of %d" % (call, n, total)
                root = self.fresh("%s%d" % (TAG[call], n))
                self.qormail(root, (call, n))
                # A killed run leaves its lock semaphore; the sysop removes it.
                lock = os.path.join(root, "bbs", "sem", "runmail.lck")
                if os.path.exists(lock):
                    os.remove(lock)
                second = self.qormail(root)
                self.assertEqual(second.returncode, 0, "%s: rerun\n%s" % (what, second.stdout.decode("cp437")))
                self.check(root, what)
                shutil.rmtree(root, ignore_errors=True)
                trials += 1
        self.assertGreater(trials, 10)
        # A run killed after storing an entry's files and before marking it
        # delivered leaves those files behind: the next run stores them again
        # under free names (nothing is lost, but the area holds both).
        print("%d kill trials; files stored twice after %d" % (trials, len(self.extra_files)))


if __name__ == "__main__":
    unittest.main()
