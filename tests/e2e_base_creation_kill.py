#!/usr/bin/python3
"""Creating a message base, killed at every call: bbswrite posts the first
message into a JAM, a Squish and a Hudson area whose base does not exist
yet, and is killed (strace, SIGKILL) at each openat, write, fsync, link,
linkat, rename, mkdir and unlink of that run in turn. A second post must
then succeed: the base is either still absent and made now, or whole; a
Hudson set left half-made is completed, not refused. Afterwards the base
opens, holds the second message once (and the first at most once), and no
temporary file of the creation is left beside it."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from peers import strace_kill
from peers.collect_bbs import qor_bin

CALLS = ("openat", "write", "fsync", "link", "linkat", "rename", "renameat2", "mkdir", "unlink")
SYSTEM = """[config.ra]
SystemPath = .
MsgBasePath = msgbase
[config.qor]
UtilityLogFileName = logs/system.log
[area 1]
Name = Jam area
BasePath = msgbase/jam/area1
[area 2]
Name = Squish area
Format = S
BasePath = msgbase/squish/area2
[area 3]
Name = Hudson board
Format = H
"""


class BaseCreationKilled(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qbck.")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def fresh(self, name):
        d = os.path.join(self.root, name)
        os.makedirs(d)
        with open(os.path.join(d, "system.txt"), "w") as f:
            f.write(SYSTEM)
        bbs = os.path.join(d, "bbs")
        subprocess.run([os.path.join(qor_bin(), "qorsetup"), os.path.join(d, "system.txt"), bbs], check=True,
                       capture_output=True)
        return bbs

    def post(self, bbs, area, subject, prefix=()):
        env = dict(os.environ, QORBBS=bbs, TZ="UTC")
        return subprocess.run(list(prefix) + [os.path.join(qor_bin(), "bbswrite"), "-A%d" % area, "-FSysop",
                                              "-TAll", "-S" + subject], input=b"text of " + subject.encode() + b"\n",
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)

    def typed(self, bbs, area):
        return {1: "J" + os.path.join(bbs, "msgbase", "jam", "area1"),
                2: "S" + os.path.join(bbs, "msgbase", "squish", "area2"),
                3: "H003" + os.path.join(bbs, "msgbase") + "/"}[area]

    def test_killed_at_every_call(self):
        trials, refused, doubled, debris, problems = 0, 0, 0, 0, []
        for area in (1, 2, 3):
            bbs = self.fresh("count%d" % area)
            log = os.path.join(self.root, "trace%d" % area)
            self.post(bbs, area, "First", strace_kill.trace_prefix(log, CALLS))
            counts = strace_kill.count_calls(log, CALLS)
            for call, total in counts.items():
                for n in range(1, total + 1):
                    what = "area %d, killed at %s #%d of %d" % (area, call, n, total)
                    bbs = self.fresh("a%d%s%d" % (area, call, n))
                    self.post(bbs, area, "First", strace_kill.kill_prefix(call, n))
                    second = self.post(bbs, area, "Second")
                    r = subprocess.run([os.path.join(qor_bin(), "jamdump"), "-t", self.typed(bbs, area)],
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
                    out = r.stdout.decode("cp437")
                    subjects = re.findall(r"^subject: (.*)$", out, re.M)
                    trials += 1
                    if second.returncode != 0 or r.returncode != 0 or subjects.count("Second") != 1:
                        refused += 1
                        problems.append("%s: second post %d, base %d, %s" % (what, second.returncode, r.returncode,
                                                                             subjects))
                    if subjects.count("First") > 1:
                        doubled += 1
                        problems.append("%s: First stored %d times" % (what, subjects.count("First")))
                    left = [f for _, _, files in os.walk(os.path.join(bbs, "msgbase")) for f in files
                            if re.search(r"\.\w+\.\w{6}$", f)]
                    if left:
                        debris += 1
                        problems.append("%s: %s left" % (what, left))
                    shutil.rmtree(os.path.dirname(bbs), ignore_errors=True)
        print("%d kill trials of a base creation: refused afterwards %d, doubled %d, debris %d"
              % (trials, refused, doubled, debris))
        self.assertGreater(trials, 30)
        self.assertEqual(problems, [], "\n".join(problems[:20]))

if __name__ == "__main__":
    unittest.main()
