"""Readers without a terminal against qorserv -NEWS: suck in its default
mode (it asks XHDR Message-ID for the group's range) and sinntp's
nntp-pull (which goes on with NEXT until the end of the group) fetch
every article of a group."""

import os
import shutil
import subprocess
import tempfile
import unittest

from peers import news_bbs

ARTICLES = 5


def seeded_bbs(tmp):
    bbs = news_bbs.NewsBbs(tmp)
    bbs.write(1, "Night Owl", "All", "Owls at night", "Who is awake?\n", count=ARTICLES)
    return bbs


class BatchReaderTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("suck"), "suck is not installed (tools/install-deps.sh)")
    def test_suck_gets_every_article(self):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = seeded_bbs(tmp)
            home = news_bbs.reader_home(tmp, {})
            work = os.path.join(tmp, "work")
            for d in ("msgs", "tmp"):
                os.makedirs(os.path.join(work, d))
            with open(os.path.join(work, "sucknewsrc"), "w") as f:
                f.write("qor.general 0\n")
            with bbs.server():
                r = subprocess.run(["suck", "127.0.0.1:%d" % bbs.port, "-M", "-m", "-dm", "msgs", "-dt", "tmp",
                                    "-dd", ".", "-c"], cwd=work, env=dict(os.environ, HOME=home),
                                   capture_output=True, timeout=120)
            output = r.stdout.decode("latin-1") + r.stderr.decode("latin-1")
            self.assertEqual(r.returncode, 0, output)
            self.assertIn("Total articles to download: %d" % ARTICLES, output)
            self.assertEqual(len(os.listdir(os.path.join(work, "msgs"))), ARTICLES, output)
            with open(os.path.join(work, "sucknewsrc")) as f:
                self.assertEqual(f.read().split(), ["qor.general", str(ARTICLES)])

    @unittest.skipUnless(shutil.which("nntp-pull"), "sinntp is not installed (tools/install-deps.sh)")
    def test_sinntp_pulls_to_the_end_of_the_group(self):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = seeded_bbs(tmp)
            home = news_bbs.reader_home(tmp, {})
            with bbs.server():
                r = subprocess.run(["nntp-pull", "-S", "127.0.0.1:%d" % bbs.port, "qor.general"], cwd=tmp,
                                   env=dict(os.environ, HOME=home, PYTHONWARNINGS="ignore::DeprecationWarning"),
                                   capture_output=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            with open(os.path.join(tmp, "qor.general"), encoding="latin-1") as f:
                pulled = f.read()
            self.assertEqual(pulled.count("\nMessage-ID: <"), ARTICLES)


if __name__ == "__main__":
    unittest.main(verbosity=2)
