#!/usr/bin/python3
"""The console toolkit as a person uses it: the demo program on the toolkit
runs in tmux (80 x 25); keys go in with send-keys, the screen is read back
with its colours. Boxes with shadows and titles, the pull-down menu opened
with Alt-M, the yes/no box, the list with its "more" markers and search
text, the line editor, the key table, monochrome, and the terminal given
back after the end and after a fault."""

import os
import shutil
import tempfile
import time
import unittest

from peers import collect_bbs
from peers.tmux_screen import TmuxScreen, process_in

DEMO = os.path.join(collect_bbs.qor_bin(), "qor_console_demo")
AFTER = "; echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -- '-\\?icanon'; sleep 60"


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class ConsoleToolkit(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qcon.")
        # Registered first, so it runs after the tmux servers are gone.
        self.addCleanup(shutil.rmtree, self.root, True)

    def start(self, args="", env=None):
        t = TmuxScreen(self.root, "cd %s && %s %s%s" % (self.root, DEMO, args, AFTER), env=env)
        self.addCleanup(t.close)
        self.assertTrue(t.wait_for("Result: none"), t.text())
        return t

    def result_is(self, t, want, timeout=5):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if t.row(23).rstrip() == "Result: " + want:
                return True
            time.sleep(0.05)
        return False

    def test_box_with_shadow_and_title(self):
        t = self.start()
        self.assertEqual(t.row(4)[4:45], "\u2552" + "\u2550" * 33 + " Demo \u2555")
        self.assertEqual(t.row(8)[4:45], "\u2558" + "\u2550" * 39 + "\u255b")
        self.assertEqual(t.row(25).rstrip(), "(Q) Quit, (ALT-M) Menu")
        # Title in TitleAttr 30 (yellow on blue), frame in FrameAttr 11 (light cyan).
        self.assertEqual(t.cell(40, 4), ("D", 93, 44))
        self.assertEqual(t.cell(5, 4)[1:], (96, 40))
        # Shadow: the attribute of the two columns right (rows 5-9) and the row below.
        for y in range(5, 10):
            self.assertEqual(t.cell(46, y)[1:], (90, 40), y)
            self.assertEqual(t.cell(47, y)[1:], (90, 40), y)
            self.assertEqual(t.cell(48, y)[1:], (37, 40), y)
        self.assertEqual(t.cell(7, 9), ("\u2592", 90, 40))
        self.assertEqual(t.cell(6, 9)[1:], (37, 40))
        self.assertEqual(t.cell(1, 1), ("C", 93, 40))  # yellow text line

    def test_menu_with_alt_m(self):
        t = self.start()
        t.keys("M-m")
        self.assertTrue(t.wait_for("Demo menu"), t.text())
        self.assertEqual(t.row(10)[29:44], "\u2552\u2550\u2550 Demo menu \u2555")
        self.assertEqual(t.row(11)[29:44], "\u2502 First item  \u2502")
        self.assertEqual(t.row(25).rstrip(), "The first item")
        self.assertEqual(t.cell(31, 11)[1:], (34, 47))  # BarAttr 113: blue on light grey
        t.keys("Up")  # from the first to the last
        self.assertTrue(t.wait_for("The third item"), t.text())
        t.keys("Down", "Down", "Enter")
        self.assertTrue(t.wait_for("Result: menu 12"), t.text())
        self.assertEqual(t.row(11)[29:45], "\u2592" * 16)  # the screen under it is back
        t.keys("M-m", "s")  # hot key, other case
        self.assertTrue(t.wait_for("Result: menu 12"), t.text())
        t.keys("M-m", "Escape")
        self.assertTrue(t.wait_for("Result: menu 0"), t.text())
        # Ctrl-Z then M: the Alt emulation opens it too.
        t.keys("C-z", "m")
        self.assertTrue(t.wait_for("Demo menu"), t.text())
        t.keys("Enter")
        self.assertTrue(t.wait_for("Result: menu 11"), t.text())

    def test_yes_no_box(self):
        t = self.start()
        t.keys("y")
        self.assertTrue(t.wait_for("Answer me (y/N)? "), t.text())
        # X = 38 - 17 div 2 = 30; box to X + 17 + 6 = 53; prompt at (33, 12).
        self.assertEqual(t.row(10)[29:53], "\u2552" + "\u2550" * 22 + "\u2555")
        self.assertEqual(t.row(12)[29:53], "\u2502  Answer me (y/N)?    \u2502")
        self.assertEqual(t.cell(33, 12)[1:], (30, 47))  # PromptAttr 112: black on light grey
        t.keys("x")
        self.assertIn("Answer me", t.text())
        t.keys("Y")
        self.assertTrue(t.wait_for("Result: yes"), t.text())
        self.assertNotIn("Answer me", t.text())
        t.keys("y", "Enter")
        self.assertTrue(t.wait_for("Result: no"), t.text())

    def test_list_with_more_markers_and_search(self):
        t = self.start()
        t.keys("l")
        self.assertTrue(t.wait_for("Item 11"), t.text())
        self.assertEqual(t.row(15)[49:75], "\u2558" + "\u2550" * 9 + "  \u2193 for more \u2550\u2550\u255b")
        self.assertEqual(t.row(25).rstrip(), "Type to search, Enter picks, Esc leaves")
        self.assertEqual(t.row(4)[49:75], "\u2502 Item 1      7          \u2502")
        self.assertEqual(t.cell(52, 4)[1:], (34, 47))  # current line in BarAttr
        t.keys("End")
        self.assertTrue(t.wait_for("Item 30"), t.text())
        self.assertIn(" \u2191  for more ", t.row(15))
        t.keys("Home", "2", "5")
        self.assertTrue(t.wait_for(" 25 "), t.text())
        self.assertEqual(t.row(15)[49:56], "\u2558 25 \u2550\u2550")
        self.assertIn(" \u2191\u2193 for more ", t.row(15))
        self.assertEqual(t.cell(52, 15)[1], 96)  # search text in FrameAttr
        t.keys("Enter")
        self.assertTrue(t.wait_for("Result: list 25"), t.text())

    def test_line_editor(self):
        t = self.start()
        t.keys("e")
        self.assertTrue(t.wait_for("Your text: start"), t.text())
        # W = 20 + 11 + 4 = 35, X = 40 - 17 = 23; the field after the prompt.
        self.assertEqual(t.row(12)[22:57], "\u2502 Your text: start" + "\u2591" * 15 + " \u2502")
        t.keys("BSpace", "Left", "X", "Home", "DC", "End", "!", "Enter")
        self.assertTrue(t.wait_for("Result: input 13 [taXr!]"), t.text())
        t.keys("e", "C-y", "n", "e", "w", "Escape")
        self.assertTrue(t.wait_for("Result: input 27 [start]"), t.text())
        t.keys("e", "IC", "Home", "S", "T", "Enter")
        self.assertTrue(t.wait_for("Result: input 13 [STart]"), t.text())

    def test_key_table(self):
        t = self.start()
        table = [
            ("Up", "scan 72"), ("Down", "scan 80"), ("Left", "scan 75"), ("Right", "scan 77"),
            ("Home", "scan 71"), ("End", "scan 79"), ("PPage", "scan 73"), ("NPage", "scan 81"),
            ("F1", "scan 59"), ("F2", "scan 60"), ("F5", "scan 63"), ("F10", "scan 68"),
            ("F11", "scan 133"), ("F12", "scan 134"), ("M-a", "scan 30"), ("M-x", "scan 45"),
            ("C-Left", "scan 115"), ("C-Right", "scan 116"), ("BTab", "scan 15"),
            ("C-a", "key 1"), ("C-c", "key 3"), ("C-s", "key 19"), ("BSpace", "key 8"),
            ("Tab", "key 9"), ("Escape", "key 27"), ("C-z", "key 0"),
            ("\u00e4", "key 132"), ("\u2592", "key 177"),  # UTF-8 typed: its code-page-437 byte
        ]
        for key, want in table:
            if key == "C-z":
                t.keys("C-z", "t")  # Ctrl-Z and T: Alt-T
                want = "scan 20"
            else:
                t.keys(key)
            self.assertTrue(self.result_is(t, want), "%s: %s" % (key, t.row(23)))
            t.keys("x")  # a plain key between, so each result is new
            self.assertTrue(self.result_is(t, "key 120"), t.row(23))

    def test_monochrome_without_colours(self):
        t = self.start(env={"NO_COLOR": "1"})
        for x, y in ((40, 4), (5, 4), (1, 1), (46, 5)):
            self.assertEqual(t.cell(x, y)[1:], (37, 40), "no colour with NO_COLOR at %d,%d" % (x, y))
        t2 = self.start("/B")
        self.assertTrue(t2.wait_for("Result: none"))

    def test_terminal_given_back_after_the_end_and_after_a_fault(self):
        t = self.start()
        t.keys("q")
        self.assertTrue(t.wait_for("EXIT=0"), t.text())
        self.assertIn("\nicanon", "\n" + t.text(), t.text())
        self.assertNotIn("Demo", t.text())  # the alternate screen is gone

    def test_terminal_given_back_after_a_stop_signal(self):
        t = self.start()
        pid = process_in(self.root, "qor_console_demo")
        os.kill(pid, 15)
        self.assertTrue(t.wait_for("EXIT=143"), t.text())
        self.assertIn("\nicanon", "\n" + t.text(), t.text())
        self.assertNotIn("Demo", t.text())

    def test_terminal_given_back_before_the_fault_report(self):
        t = self.start()
        t.keys("!")
        self.assertTrue(t.wait_for("EXIT=200"), t.text())
        screen = t.text()
        self.assertIn("\u25a0 A fatal error occured in this program:", screen)
        self.assertIn("\u25a0 Division by zero", screen)
        self.assertIn("\nicanon", "\n" + screen, screen)
        self.assertNotIn("Demo", screen)
        self.assertTrue(os.path.exists(os.path.join(self.root, "bugrep.frm")))

    def test_shell_and_back(self):
        t = self.start(env={"COMSPEC": "/bin/sh"})
        t.keys("M-z")
        self.assertTrue(t.wait_for('Type "EXIT" to return to QorBBS/OS2 Manager.'), t.text())
        self.assertNotIn("Demo", t.text())
        t.keys("cd / && echo SHELL-$((6*7))", "Enter")
        self.assertTrue(t.wait_for("SHELL-42"), t.text())
        t.keys("exit", "Enter")
        self.assertTrue(t.wait_for(" Demo "), t.text())
        self.assertNotIn("SHELL-42", t.text())  # the screen is back as it was
        t.keys("y")  # and the keys reach the program again
        self.assertTrue(t.wait_for("Answer me"), t.text())

    def test_notice(self):
        t = self.start()
        t.keys("n")
        self.assertTrue(t.wait_for("Something to know"), t.text())
        # W = 17 + 4 = 21, X = 40 - 10 = 30.
        self.assertEqual(t.row(12)[29:50], "\u2502 Something to know \u2502")
        t.keys("Enter")
        self.assertTrue(t.wait_for("Result: notice"), t.text())
        self.assertNotIn("Something to know", t.text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
