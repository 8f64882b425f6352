"""Helpers for the sending tests on a collect_bbs.Bbs system: writing
messages on the BBS (with bbswrite, as a user would) and reading the
outgoing spool emailout.qor by its published layout.

    bbs = collect_bbs.Bbs(tmpdir, areas={5: "Email"})
    send_bbs.write(bbs, 5, b"Night Owl", b"friend@example.org", b"Hello", b"text\\n")
    send_bbs.outgoing(bbs)   # [(attribute, tries, text), ...] or None
"""

import os
import struct
import subprocess

from peers import collect_bbs


def write(bbs, area, frm, to, subject, text, date=b"12-22-26", time=b"10:15", count=None):
    args = [os.path.join(collect_bbs.qor_bin(), "bbswrite"), b"-A%d" % area, b"-F" + frm, b"-T" + to,
            b"-S" + subject, b"-W" + date, b"-H" + time]
    if count:
        args.append(b"-N%d" % count)
    r = subprocess.run(args, input=text, env=bbs.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=120)
    assert r.returncode == 0, r.stdout


def outgoing_path(bbs):
    return os.path.join(bbs.work, "emailout.qor")


def outgoing(bbs):
    """The entries of emailout.qor as dicts, or None when there is none."""
    return collect_bbs.read_spool(outgoing_path(bbs), whole=True)

def set_tries(bbs, index, tries):
    entries = outgoing(bbs)
    with open(outgoing_path(bbs), "r+b") as f:
        f.seek(entries[index]["offset"] + 117)
        f.write(struct.pack("<i", tries))
