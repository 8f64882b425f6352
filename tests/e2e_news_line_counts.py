"""tin and slrn in tmux against qorserv -NEWS, as a person opens a group:
both take the group's overview data and show each article with its line
count and its author as the From line has it."""

import re
import shutil
import tempfile
import unittest

from peers import news_bbs
from peers.tmux_screen import TmuxScreen


def seeded_bbs(tmp):
    bbs = news_bbs.NewsBbs(tmp)
    bbs.write(1, "Night Owl", "All", "Owls at night", "Who is awake?\nI am.\nAnd me.\n")
    bbs.write(1, "Sysop Sam", "All", "Moths at noon", "The sysop is.\n")
    return bbs


@unittest.skipUnless(shutil.which("tin"), "tin is not installed (tools/install-deps.sh)")
class TinTest(unittest.TestCase):
    def test_group_with_line_counts(self):
        with tempfile.TemporaryDirectory() as tmp:
            home = news_bbs.reader_home(tmp, {".cancelsecret": "qorbbs\n"})
            bbs = seeded_bbs(tmp)
            with bbs.server():
                script = "HOME=%s tin -r -g 127.0.0.1 -p %d qor.general; sleep 60" % (home, bbs.port)
                with TmuxScreen(tmp, script) as t:
                    if t.wait_for("Press <RETURN> to continue", timeout=10):
                        t.keys("Enter")  # the first start's welcome page
                    self.assertTrue(t.wait_for("qor.general ("), t.text())
                    self.assertTrue(t.wait_for("Moths at noon"), t.text())
                    screen = t.text()
                    # the group index: number, unread mark, line count, subject, author
                    self.assertRegex(screen, r"\+\s+3\s+Owls at night\s+night\.owl@bbs\.examp")
                    self.assertRegex(screen, r"\+\s+1\s+Moths at noon\s+sysop\.sam@bbs\.examp")
                    t.keys("q")
                    if t.wait_for("Do you really want to quit?", timeout=3):
                        t.keys("y")
            log = bbs.log()
            self.assertNotIn("Bad formed command", log)


@unittest.skipUnless(shutil.which("slrn"), "slrn is not installed (tools/install-deps.sh)")
class SlrnTest(unittest.TestCase):
    def test_group_with_line_counts(self):
        with tempfile.TemporaryDirectory() as tmp:
            home = news_bbs.reader_home(tmp, {".slrnrc": 'set hostname "bbs.example"\nset username "owl"\n'})
            bbs = seeded_bbs(tmp)
            with bbs.server():
                script = "HOME=%s slrn --nntp -h 127.0.0.1 -p %d --create -f %s/.jnewsrc; sleep 60" % (
                    home, bbs.port, home)
                with TmuxScreen(tmp, script) as t:
                    self.assertTrue(t.wait_for("qor.general"), t.text())
                    t.keys("/", "qor.general", "Enter", "Space")
                    self.assertTrue(t.wait_for("Moths at noon"), t.text())
                    screen = t.text()
                    self.assertIn("Group: qor.general", screen)
                    # each header line: its line count, the author's name, the subject
                    self.assertTrue(re.search(r"\b3\s*:\[.*night\.owl.*\]\s*Owls at night", screen), screen)
                    self.assertTrue(re.search(r"\b1\s*:\[.*sysop\.sam.*\]\s*Moths at noon", screen), screen)
                    t.keys("q")


if __name__ == "__main__":
    unittest.main(verbosity=2)
