#!/usr/bin/python3
"""JAM bases written by another program are read correctly by the suite:
crashmail tosses packets made by crashwrite into JAM areas, and jamdump
(which reads through the suite's JAM reader) must show the same names,
subjects, texts, kludge lines rebuilt from the subfields and numbering that
the files hold, and skip what crashmail marked deleted."""

import os
import re
import subprocess
import unittest

from peers import crashmail

JAMDUMP = os.path.join(os.environ.get("QOR_BIN", "build/bin"), "jamdump")


def unescape(text):
    out = bytearray()
    i = 0
    raw = text.encode("ascii")
    while i < len(raw):
        if raw[i:i + 2] == b"\\\\":
            out.append(0x5C)
            i += 2
        elif raw[i:i + 2] == b"\\x":
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def jamdump(base, *args):
    run = subprocess.run([JAMDUMP, *args, base], capture_output=True, text=True, check=True)
    lines = run.stdout.split("\n")
    head = {}
    messages = []
    current = None
    for line in lines:
        if current is None and not line.startswith("message "):
            if " " in line:
                key, value = line.split(" ", 1)
                head[key] = value
            continue
        if line.startswith("message "):
            current = {"number": int(line.split()[1]), "lines": []}
            continue
        if line == "end":
            messages.append(current)
            current = None
        elif line.startswith("| "):
            current["lines"].append(unescape(line[2:]))
        elif ": " in line or line.endswith(":"):
            key, _, value = line.partition(": ")
            current[key.rstrip(":")] = value
    return head, messages


def subfield(message, loid):
    for lo, data in message["subfields"]:
        if lo == loid:
            return data
    return None


def expected_kludges(message):
    """Kludge lines as the format's table rebuilds them, in subfield order."""
    lines = []
    for loid, data in message["subfields"]:
        if loid in crashmail.KLUDGE_PREFIX:
            lines.append(b"\x01" + crashmail.KLUDGE_PREFIX[loid].encode() + data[:240])
    return lines


def text_lines(data):
    lines = data.replace(b"\n", b"").split(b"\r")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


LONG_TEXT = "".join("Long line %03d of a text that is longer than the buffers.\n" % i for i in range(120))

ECHO = [
    ("Alice Writer", "All", "First subject", "Hello there.\nSecond line.\n\nLast line.\n"),
    ("Bob Builder", "Alice Writer", "Re: First subject", "Short reply.\n"),
    ("Carl Long", "All", "A long text", LONG_TEXT),
    ("D\x84rte M\x94ller", "J\x81rgen", "Umlaute \x8e\x99\x9a", "Gr\x81\xe1e aus der Mailbox.\n"),
    ("Eve Last", "Bob Builder", "Last one", "The end.\n"),
]


@unittest.skipUnless(crashmail.available(), "crashmail is not installed")
class CrashmailBases(unittest.TestCase):
    def check_against_files(self, base):
        """jamdump shows exactly what the files hold, message by message."""
        files = crashmail.read_base(base)
        head, dumped = jamdump(base)
        live = [m for m in files["messages"] if not m["deleted"]]
        self.assertEqual([m["number"] for m in dumped], [m["index"] for m in live])
        self.assertEqual(int(head["highest"]), files["base_num"] + len(files["messages"]) - 1)
        for want, got in zip(live, dumped):
            number = want["index"]
            self.assertEqual(unescape(got["from"]), subfield(want, 2), "from of %d" % number)
            self.assertEqual(unescape(got["to"]), subfield(want, 3), "to of %d" % number)
            self.assertEqual(unescape(got["subject"]), subfield(want, 6), "subject of %d" % number)
            kludges = [line for line in got["lines"] if line.startswith(b"\x01")]
            self.assertEqual(kludges, expected_kludges(want), "kludges of %d" % number)
            body = got["lines"][len(kludges):]
            self.assertEqual(body, text_lines(want["text"]), "text of %d" % number)
        return files, dumped

    def test_echomail(self):
        with crashmail.Tosser() as cm:
            for from_name, to_name, subject, text in ECHO:
                cm.write(from_name, to_name, subject, text, area="TEST")
            cm.toss()
            files, dumped = self.check_against_files(cm.base("TEST"))
            # And what crashwrite was given arrives as it was given.
            self.assertEqual(len(dumped), len(ECHO))
            for (from_name, to_name, subject, text), got in zip(ECHO, dumped):
                self.assertEqual(unescape(got["from"]), from_name.encode("latin-1"))
                self.assertEqual(unescape(got["to"]), to_name.encode("latin-1"))
                self.assertEqual(unescape(got["subject"]), subject.encode("latin-1"))
                body = [line for line in got["lines"] if not line.startswith(b"\x01")]
                given = text.encode("latin-1").split(b"\n")[:-1]
                self.assertEqual(body[:len(given)], given, "text of " + subject)
                self.assertTrue(any(line.startswith(b" * Origin: Test origin") for line in body))
                self.assertEqual(got["orig"], crashmail.PEER)
                msgid = [line for line in got["lines"] if line.startswith(b"\x01MSGID: ")]
                self.assertEqual(len(msgid), 1)
                self.assertTrue(msgid[0].startswith(b"\x01MSGID: 2:9999/2"))
            self.assertIn(b"\x01SEEN-BY: ", b"".join(dumped[0]["lines"]))
            self.assertEqual(files["active"], len(ECHO))
            self.assertEqual(int(jamdump(cm.base("TEST"))[0]["active"]), len(ECHO))

            # One message on its own.
            head, only = jamdump(cm.base("TEST"), "-n", "3")
            self.assertEqual([m["number"] for m in only], [3])
            self.assertEqual(unescape(only[0]["subject"]), b"A long text")

    def test_netmail(self):
        with crashmail.Tosser() as cm:
            cm.write("Alice Writer", "Test Sysop", "Private matter", "Just for you.\n")
            cm.toss()
            files, dumped = self.check_against_files(cm.base("NETMAIL"))
            self.assertEqual(len(dumped), 1)
            self.assertEqual(dumped[0]["orig"], crashmail.PEER)
            self.assertEqual(dumped[0]["dest"], crashmail.OUR_AKA)
            self.assertEqual(unescape(dumped[0]["to"]), b"Test Sysop")

    def test_deleted_messages_are_skipped(self):
        with crashmail.Tosser(keepnum=2) as cm:
            for i in range(1, 6):
                cm.write("Writer %d" % i, "All", "Subject %d" % i, "Body %d.\n" % i, area="TEST")
            cm.toss()
            cm.maint()
            files = crashmail.read_base(cm.base("TEST"))
            deleted = [m["index"] for m in files["messages"] if m["deleted"]]
            self.assertTrue(deleted, "crashmaint marked nothing deleted")
            _, dumped = self.check_against_files(cm.base("TEST"))
            for m in dumped:
                self.assertNotIn(m["number"], deleted)
                self.assertEqual(unescape(m["subject"]), b"Subject %d" % m["number"])


if __name__ == "__main__":
    unittest.main()
