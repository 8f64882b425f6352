"""slrn in tmux against qorserv -NEWS, as a person reads news on the BBS:
the groups are listed, a thread is shown and read, and an article posted
from slrn appears in the BBS area under the reader's login."""

import os
import shutil
import tempfile
import time
import unittest

from peers import news_bbs
from peers.tmux_screen import TmuxScreen

SLRNRC = """set hostname "bbs.example"
set username "owl"
set realname "Night Owl"
nnrpaccess "127.0.0.1" "Night Owl" "owl"
set editor_command "{home}/editor.sh '%s'"
"""


@unittest.skipUnless(shutil.which("slrn"), "slrn is not installed (tools/install-deps.sh)")
class SlrnTest(unittest.TestCase):
    def test_list_read_a_thread_and_post(self):
        with tempfile.TemporaryDirectory() as tmp:
            home = os.path.join(tmp, "home")
            news_bbs.reader_home(tmp, {".slrnrc": SLRNRC.format(home=home)})
            editor = os.path.join(home, "editor.sh")
            with open(editor, "w") as f:
                f.write('#!/bin/sh\nprintf "Written in slrn.\\n" >> "$1"\n')
            os.chmod(editor, 0o755)
            bbs = news_bbs.NewsBbs(tmp)
            bbs.write(1, "Night Owl", "All", "Owls at night", "Who is awake?\n")
            bbs.write(1, "Sysop Sam", "Night Owl", "Re: Owls at night", "The sysop is.\n")
            with bbs.server():
                script = "HOME=%s slrn --nntp -h 127.0.0.1 -p %d --create -f %s/.jnewsrc; sleep 60" % (
                    home, bbs.port, home)
                with TmuxScreen(tmp, script) as t:
                    self.assertTrue(t.wait_for("qor.general"), t.text())
                    screen = t.text()
                    for group in ("qor.closed", "qor.readonly", "qor.allowed"):
                        self.assertIn(group, screen)
                    self.assertNotIn("qor.hidden", screen)
                    t.keys("Space")
                    self.assertTrue(t.wait_for("Owls at night"), t.text())
                    self.assertIn("[2/2 unread] Group: qor.general", t.text())
                    t.keys("Space")
                    self.assertTrue(t.wait_for("Who is awake?"), t.text())
                    self.assertIn("From: night.owl@bbs.example", t.text())
                    t.keys("n")
                    self.assertTrue(t.wait_for("The sysop is."), t.text())
                    self.assertIn("\u2514\u2500>", t.text())  # the reply hangs under its thread
                    t.keys("P")
                    if t.wait_for("Are you sure that you want to post?", timeout=3):
                        t.keys("y")
                    self.assertTrue(t.wait_for("Newsgroup: qor.general"), t.text())
                    t.keys("Enter")
                    self.assertTrue(t.wait_for("Subject:"), t.text())
                    t.keys("Posted from slrn", "Enter")
                    self.assertTrue(t.wait_for("Post the message?"), t.text())
                    t.keys("y")
                    self.assertTrue(t.wait_for("Posting...done."), t.text())
                    t.keys("q")
            dump = bbs.jamdump(1)
            self.assertIn("subject: Posted from slrn", dump)
            self.assertIn("| Written in slrn.", dump)
            self.assertIn("RFC850-User-Agent: slrn", dump)


if __name__ == "__main__":
    unittest.main(verbosity=2)
