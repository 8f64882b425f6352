#!/usr/bin/python3
"""Squish bases shared with an independent implementation of the format, the
husky project's MsgAPI (smapi, built into the test's own folder): a base the
suite creates and fills by tossing is read whole by the library; a base the
library creates and fills is read by jamdump and scanned out by qormail -S,
which marks the messages sent where the library sees it; both writers
appending to one base in turn leave a base each of them reads whole,
including after the message limit freed frames that the library then
reuses, and the other way round; a base in the layout of earlier builds is refused, said so in the
log, and left as it was."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from peers import collect_bbs, send_bbs, smapi
from peers.scripted_pop3 import message
from peers.squish_hudson import read_squish

SQUISH = 6
TOOL = None


TOOL_DIR = None


def setUpModule():
    global TOOL, TOOL_DIR
    TOOL_DIR = tempfile.mkdtemp(prefix="qsmapi.")
    TOOL = smapi.build(TOOL_DIR)


def tearDownModule():
    shutil.rmtree(TOOL_DIR, ignore_errors=True)


class SquishWithSmapi(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qsq.")
        self.bbs = collect_bbs.Bbs(self.root, sysop="Sysop Sam", areas={SQUISH: ("Squish mail", "S")},
                                   users=[("Night Owl", "", ""), ("Sysop Sam", "", "")])
        self.base = self.bbs.base_path(SQUISH)
        self.entries = 0

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def toss(self, *subjects, body="Tossed by the suite.\r\n"):
        with open(os.path.join(self.bbs.work, "email_in.qor"), "ab") as f:
            for subject in subjects:
                self.entries += 1
                f.write(collect_bbs.spool_entry("Night Owl", SQUISH, self.entries,
                                                message("night.owl@bbs", subject, body)))
        r = self.bbs.qormail("-T")
        self.assertEqual(r.returncode, 0, r.stdout)
        return r.stdout.decode("cp437")

    def jamdump(self):
        r = subprocess.run([os.path.join(collect_bbs.qor_bin(), "jamdump"), "-t", self.bbs.typed_path(SQUISH)],
                           env=self.bbs.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        return r.stdout.decode("cp437")

    def subjects_read_by_jamdump(self):
        return [line[len("subject: "):] for line in self.jamdump().splitlines() if line.startswith("subject: ")]

    def assert_all_readable(self, listing):
        for m in listing["messages"]:
            self.assertNotIn("error", m, listing["output"])
            self.assertEqual(m["read"], m["textlen"], m)

    def test_base_written_by_the_suite_is_read_by_the_library(self):
        self.toss("First from the suite", "Second from the suite", body="Line one\r\nLine two\r\n")
        for ext in (".sqd", ".sqi"):
            self.assertTrue(os.path.exists(self.base + ext), "created in lower case: " + ext)
        listing = TOOL.list(self.base)
        self.assertEqual((listing["num_msg"], listing["high_msg"]), (2, 2))
        self.assert_all_readable(listing)
        first, second = listing["messages"]
        self.assertEqual([first["uid"], second["uid"]], [1, 2])
        self.assertEqual([first["subj"], second["subj"]], ["First from the suite", "Second from the suite"])
        for m in (first, second):
            self.assertEqual(m["to"], "Night Owl")
            self.assertTrue(m["from"].startswith("Ann"), m["from"])
            self.assertTrue(m["attr"] & 0x100, "local")
            kludges = m["ctrl"].split("\x01")
            self.assertTrue(any(k.startswith("MSGID: ") for k in kludges), m["ctrl"])
            self.assertTrue(any(k.startswith("PID: ") for k in kludges), m["ctrl"])
            self.assertNotIn("\x01", m["text"], "kludges live in the control information")
            self.assertIn("Line one\rLine two\r", m["text"])
            self.assertEqual(m["ftsc_date"][2:7], m["ftsc_date"][2:7].rstrip("\0"))

    def test_base_written_by_the_library_is_read_and_scanned_by_the_suite(self):
        TOOL.write(self.base, "Ann Example", "friend@example.org", "From smapi one", "Hello\nfrom smapi\n")
        TOOL.write(self.base, "Ann Example", "friend@example.org", "From smapi two", "Second\n")
        listed = self.jamdump()
        self.assertIn("subject: From smapi one", listed)
        self.assertIn("subject: From smapi two", listed)
        self.assertIn("| \\x01MSGID: 2:9999/1 12345678", listed)
        self.assertIn("| \\x01PID: sqtool", listed)
        self.assertIn("| Hello\n| from smapi\n", listed)
        self.assertIn("from: Ann Example", listed)

        r = self.bbs.qormail("-S", "-C%d" % SQUISH)
        self.assertEqual(r.returncode, 0, r.stdout)
        spool = send_bbs.outgoing(self.bbs)
        self.assertEqual([(e["area"], e["source"]) for e in spool], [(SQUISH, 1), (SQUISH, 2)])
        self.assertIn(b"To: friend@example.org\r\n", spool[0]["text"])
        self.assertIn(b"Subject: From smapi one", spool[0]["text"])
        self.assertIn(b"Hello\r\nfrom smapi\r\n", spool[0]["text"])
        # Marked sent, where the library sees it, and the base still its.
        listing = TOOL.list(self.base)
        self.assert_all_readable(listing)
        self.assertTrue(all(m["attr"] & 0x8 for m in listing["messages"]), listing["output"])
        self.assertEqual([m["subj"] for m in listing["messages"]], ["From smapi one", "From smapi two"])

    def test_both_writers_in_turn_and_each_reads_everything(self):
        want = []
        for round_ in range(1, 4):
            self.toss("Suite %d" % round_)
            want.append("Suite %d" % round_)
            TOOL.write(self.base, "Ann Example", "Night Owl", "Smapi %d" % round_, "Text %d\n" % round_)
            want.append("Smapi %d" % round_)
        listing = TOOL.list(self.base)
        self.assertEqual(listing["num_msg"], 6)
        self.assert_all_readable(listing)
        self.assertEqual([m["subj"] for m in listing["messages"]], want)
        self.assertEqual([m["uid"] for m in listing["messages"]], [1, 2, 3, 4, 5, 6])
        self.assertEqual(self.subjects_read_by_jamdump(), want)
        self.assertEqual([m["subject"] for m in read_squish(self.base)], want)

    def free_chain(self):
        """Offsets of the free frames, walked from FreeFrame."""
        sqd = open(self.base + ".sqd", "rb").read()
        chain, at, prev = [], struct.unpack_from("<I", sqd, 112)[0], 0
        while at and len(chain) < 1000:
            ident, following, back, _len, _msg, _ctl, kind = struct.unpack_from("<6IH", sqd, at)
            self.assertEqual((ident, kind, back), (0xAFAE4453, 1, prev), "free frame at %d" % at)
            chain.append(at)
            prev, at = at, following
        self.assertEqual(struct.unpack_from("<I", sqd, 116)[0], prev, "LastFreeFrame")
        return chain

    def index_offsets(self):
        sqi = open(self.base + ".sqi", "rb").read()
        return [struct.unpack_from("<I", sqi, i)[0] for i in range(0, len(sqi), 12)]

    def test_frames_freed_by_the_limit_are_reused_by_the_library(self):
        # A base the toss creates keeps 200 messages: three frames go free.
        self.toss(*["Mail %d" % i for i in range(203)])
        freed = self.free_chain()
        self.assertEqual(len(freed), 3)
        # The library takes them in turn (and keeps the limit itself).
        for i in range(3):
            TOOL.write(self.base, "Ann Example", "Night Owl", "Reuse %d" % i, "Short.\n")
        self.assertEqual(self.index_offsets()[-3:], freed)
        self.assertEqual(len(self.free_chain()), 3)
        listing = TOOL.list(self.base)
        self.assertEqual(listing["num_msg"], 200)
        self.assert_all_readable(listing)
        # The suite goes on from there, over the library's free chain.
        self.toss("After the library")
        self.assertEqual(len(self.free_chain()), 4)
        want = ["Mail %d" % i for i in range(7, 203)] + ["Reuse 0", "Reuse 1", "Reuse 2", "After the library"]
        listing = TOOL.list(self.base)
        self.assert_all_readable(listing)
        self.assertEqual([m["subj"] for m in listing["messages"]], want)
        self.assertEqual(self.subjects_read_by_jamdump(), want)

    def test_old_layout_is_refused_and_left_alone(self):
        old = bytearray(256)
        struct.pack_into("<I", old, 0, 256)
        struct.pack_into("<I", old, 24, 1)        # next number, where earlier builds kept it
        struct.pack_into("<I", old, 124, 256)     # end of the frames
        struct.pack_into("<I", old, 128, 200)
        struct.pack_into("<I", old, 136, 32)      # their frame header size
        for ext, data in ((".SQD", bytes(old)), (".SQI", b""), (".SQL", b"")):
            with open(self.base + ext, "wb") as f:
                f.write(data)
        self.toss("Into an old base")
        self.assertIn("is in the layout of earlier versions", self.bbs.log())
        self.assertEqual(self.bbs.log().count("is in the layout of earlier versions"), 1, self.bbs.log())
        self.assertEqual(open(self.base + ".SQD", "rb").read(), bytes(old))
        self.assertFalse(os.path.exists(self.base + ".sqd"))
        self.assertTrue(os.path.exists(os.path.join(self.bbs.work, "email_in.qor")), "the mail is kept")
        # Moved aside as the log line says, the next toss makes a new base.
        for ext in (".SQD", ".SQI", ".SQL"):
            os.rename(self.base + ext, self.base + ext + ".old")
        r = self.bbs.qormail("-T")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual([m["subj"] for m in TOOL.list(self.base)["messages"]], ["Into an old base"])


if __name__ == "__main__":
    unittest.main()
