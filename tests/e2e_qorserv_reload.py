#!/usr/bin/python3
"""qorserv as a daemon: SIGHUP reloads the news server's groups while it runs
(a reader already connected goes on, a new one sees the new group), the
listening address is logged, and a reload that fails says so and the
server runs on."""

import nntplib
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from peers import news_bbs
from peers.collect_bbs import qor_bin
from peers.qorserv import wait_for


def groups(port):
    n = nntplib.NNTP("127.0.0.1", port, readermode=True, timeout=10)
    try:
        _, listed = n.list()
        return sorted(g.group for g in listed)
    finally:
        n.quit()


class ReloadOnSighup(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qreload.")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_sighup_reloads_the_newsgroups_and_keeps_serving(self):
        one = {1: news_bbs.AREAS[1]}
        bbs = news_bbs.NewsBbs(self.root, areas=one)
        with bbs.server() as proc:
            self.assertTrue(wait_for(lambda: "[NEWSSRV] Listening on 0.0.0.0 port %d" % bbs.port in bbs.output()),
                            bbs.output())
            self.assertEqual(groups(bbs.port), ["qor.general"])
            reader = nntplib.NNTP("127.0.0.1", bbs.port, readermode=True, timeout=10)

            # A second published area appears in the system; the running server learns of it.
            two = dict(one)
            two[5] = news_bbs.AREAS[5]
            other = os.path.join(self.root, "other")
            os.makedirs(other)
            o = news_bbs.NewsBbs(other, areas=two)
            # Written over the live system as an operator would, the old files kept.
            with open(os.path.join(other, "system.txt")) as f:
                description = f.read().replace("Port = %d" % o.port, "Port = %d" % bbs.port)
            with open(os.path.join(self.root, "two.txt"), "w") as f:
                f.write(description)
            r = subprocess.run([os.path.join(qor_bin(), "qorsetup"), "--force", os.path.join(self.root, "two.txt"),
                                bbs.system], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(os.path.exists(os.path.join(bbs.system, "messages.qor.bak")))
            proc.send_signal(signal.SIGHUP)
            self.assertTrue(wait_for(lambda: "Reloaded:" in bbs.output()), bbs.output())
            self.assertIn("[NEWSSRV] Newsgroups reloaded", bbs.output())
            self.assertIsNone(proc.poll(), "SIGHUP ended the server")
            self.assertEqual(groups(bbs.port), ["qor.fresh", "qor.general"], bbs.output() + bbs.log())
            # The reader connected before the reload goes on.
            _, count, first, last, name = reader.group("qor.fresh")
            self.assertEqual(name, "qor.fresh")
            reader.quit()

            # An area file that cannot be read: the reload says so and the server runs on.
            os.remove(os.path.join(bbs.system, "messages.qor"))
            proc.send_signal(signal.SIGHUP)
            self.assertTrue(wait_for(lambda: bbs.output().count("Reloaded:") == 2), bbs.output())
            self.assertIn("Reload failed, the old group index stays in force", bbs.output())
            self.assertIsNone(proc.poll(), "a failed reload ended the server")

            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(30), 0, bbs.output())
        self.assertIn("Reload requested by SIGHUP", bbs.log())


if __name__ == "__main__":
    unittest.main(verbosity=2)
