#!/usr/bin/python3
"""Squish and Hudson areas end to end. Tossing: qormail -T reads a spool with
mail for a JAM, a Squish and a Hudson area, and each message must land in
its area's format exactly once, readable by the published layouts and by
jamdump; a second toss numbers on. Scanning: messages written on the BBS
into a Squish and a Hudson area are spooled by qormail -S once and marked
sent in the base."""

import os
import shutil
import subprocess
import tempfile
import unittest

from peers import collect_bbs, send_bbs
from peers.scripted_pop3 import message
from peers.squish_hudson import read_hudson, read_squish

JAM, SQUISH, HUDSON = 5, 6, 7


class TossSquishHudson(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qsh.")
        self.bbs = collect_bbs.Bbs(self.root, sysop="Sysop Sam",
                                   areas={JAM: "Email", SQUISH: ("Squish mail", "S"), HUDSON: ("Hudson mail", "H")},
                                   users=[("Night Owl", "", ""), ("Sysop Sam", "", "")])

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def toss(self, entries):
        with open(os.path.join(self.bbs.work, "email_in.qor"), "ab") as f:
            for i, (area, subject, body) in enumerate(entries, 1):
                f.write(collect_bbs.spool_entry("Night Owl", area, i, message("night.owl@bbs", subject, body)))
        r = self.bbs.qormail("-T")
        out = r.stdout.decode("cp437")
        self.assertEqual(r.returncode, 0, out)
        self.assertFalse(os.path.exists(os.path.join(self.bbs.work, "email_in.qor")), out)
        return out

    def jamdump(self, area):
        r = subprocess.run([os.path.join(collect_bbs.qor_bin(), "jamdump"), "-t", self.bbs.typed_path(area)],
                           env=self.bbs.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        return r.stdout.decode("cp437")

    def test_toss_into_every_format(self):
        long_body = "".join("line %d of a long mail\r\n" % i for i in range(400))  # 10 kB: 40 Hudson blocks
        self.toss([(SQUISH, "To Squish one", "First.\r\n"), (HUDSON, "To Hudson one", "First.\r\n"),
                   (JAM, "To JAM", "Jam.\r\n"), (SQUISH, "To Squish two", long_body),
                   (HUDSON, "To Hudson two", long_body)])
        squish = read_squish(self.bbs.base_path(SQUISH))
        self.assertEqual([m["number"] for m in squish], [1, 2])
        self.assertEqual([m["subject"] for m in squish], ["To Squish one", "To Squish two"])
        hudson, (low, high, total, active) = read_hudson(self.bbs.msgbase, HUDSON)
        self.assertEqual([m["number"] for m in hudson], [1, 2])
        self.assertEqual([m["subject"] for m in hudson], ["To Hudson one", "To Hudson two"])
        self.assertEqual((high, total, active), (2, 2, 2))
        self.assertEqual([m["subject"] for m in collect_bbs.read_jam(self.bbs.base_path(JAM))], ["To JAM"])
        for m in squish + hudson:
            self.assertEqual(m["to"], "Night Owl")
            kludges = m.get("control", []) + m["text"]  # Squish keeps them in the control information
            self.assertTrue(any(line.startswith("\x01MSGID: ") for line in kludges), kludges)
            self.assertTrue(any(line.startswith("\x01PID: ") for line in kludges), kludges)
        for m in (squish[1], hudson[1]):
            body = [line for line in m["text"] if line.startswith("line ")]
            self.assertEqual(body, ["line %d of a long mail" % i for i in range(400)])
        self.assertEqual(hudson[0]["receiver"], "Night Owl")

        listed = self.jamdump(SQUISH)
        self.assertIn("subject: To Squish two", listed)
        self.assertIn("| line 399 of a long mail", listed)
        listed = self.jamdump(HUDSON)
        self.assertIn("active 2", listed)
        self.assertIn("subject: To Hudson one", listed)

        # A second toss goes on with the next numbers.
        self.toss([(SQUISH, "To Squish three", "Third.\r\n"), (HUDSON, "To Hudson three", "Third.\r\n")])
        self.assertEqual([m["number"] for m in read_squish(self.bbs.base_path(SQUISH))], [1, 2, 3])
        hudson, counters = read_hudson(self.bbs.msgbase, HUDSON)
        self.assertEqual([m["number"] for m in hudson], [1, 2, 3])
        self.assertEqual(counters[1:], (3, 3, 3))

    def test_squish_area_keeps_its_message_limit(self):
        # A base the toss creates gets the default limit of 200 messages.
        self.toss([(SQUISH, "Mail %d" % i, "Body %d.\r\n" % i) for i in range(205)])
        squish = read_squish(self.bbs.base_path(SQUISH))
        self.assertEqual(len(squish), 200)
        self.assertEqual(squish[0]["subject"], "Mail 5")
        self.assertEqual(squish[-1]["number"], 205)

    def test_scan_spools_and_marks_sent(self):
        for area in (SQUISH, HUDSON):
            send_bbs.write(self.bbs, area, b"Night Owl", b"friend@example.org", b"From area %d" % area,
                           b"Line one\nLine two\n", count=2)
            r = self.bbs.qormail("-S", "-C%d" % area)
            self.assertEqual(r.returncode, 0, r.stdout)
        spool = send_bbs.outgoing(self.bbs)
        self.assertEqual([(e["area"], e["source"]) for e in spool],
                         [(SQUISH, 1), (SQUISH, 2), (HUDSON, 1), (HUDSON, 2)])
        for e in spool:
            self.assertIn(b"To: friend@example.org\r\n", e["text"])
            self.assertIn(b"Subject: From area %d #" % e["area"], e["text"])
            self.assertIn(b"\r\n\r\nLine one\r\nLine two\r\n", e["text"])
        self.assertTrue(all(m["attribute"] & 0x8 for m in read_squish(self.bbs.base_path(SQUISH))), "marked sent")
        hudson, _ = read_hudson(self.bbs.msgbase, HUDSON)
        self.assertTrue(all(m["netattr"] & 0x2 for m in hudson), "marked sent")
        # A second scan adds nothing.
        for area in (SQUISH, HUDSON):
            r = self.bbs.qormail("-S", "-C%d" % area)
            self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(len(send_bbs.outgoing(self.bbs)), 4)


if __name__ == "__main__":
    unittest.main()
