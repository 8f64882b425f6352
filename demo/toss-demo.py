#!/usr/bin/python3
"""Mail tossed into the other message-base formats: the demo BBS of
demo-bbs.txt has a Squish area (1) and a Hudson area (2). For each, a private
dovecot on 127.0.0.1 holds two messages, qormail -R -T -A<area> collects and
tosses them, and jamdump -t lists the area. The Squish area is then listed a
second time by an independent Squish implementation, the husky MsgAPI
(smapi, built into a temporary folder from ../shared/peers/smapi), as the
BBS's other Squish tools would read it. Called by demo/toss-demo.sh."""

import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
from peers import dovecot, smapi  # noqa: E402

BIN = os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(here, "..", "build", "bin"))
RUN = os.path.join(here, "run", "formats")


def mail(subject, body):
    return ("From: Ann Example <ann@example.org>\r\nTo: \"Night Owl\" <night.owl@bbs.example>\r\n"
            "Subject: %s\r\nDate: Tue, 22 Dec 2026 04:30:00 +0000\r\n\r\n%s" % (subject, body)).encode()


AREAS = [
    (1, "Squish mail", "S" + os.path.join(RUN, "msgbase", "squish"),
     [mail("Into the Squish base", "Stored in a Squish frame.\r\n"),
      mail("A second one", "Numbered 2 by the Squish base.\r\n")]),
    (2, "Hudson mail", "H002" + os.path.join(RUN, "msgbase") + "/",
     [mail("Into the Hudson base", "Stored in board 2 of the Hudson files.\r\n"),
      mail("Another one", "Its text sits in 256-byte blocks.\r\n")]),
]


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    subprocess.run([os.path.join(BIN, "qorsetup"), os.path.join(here, "demo-bbs.txt"), RUN], check=True)
    env = dict(os.environ, QORBBS=RUN)
    status = 0
    for area, name, typed, mailbox in AREAS:
        with dovecot.Pop3Server(users={"bbs": "demo"}) as srv:
            srv.seed("bbs", mailbox)
            srv.start()
            args = ["-R", "-T", "-A%d" % area, "-H127.0.0.1:%d" % srv.port, "-Ubbs@demo"]
            print("=== area %d (%s): qormail %s" % (area, name, " ".join(args)))
            sys.stdout.flush()
            r = subprocess.run([os.path.join(BIN, "qormail")] + args, cwd=RUN, env=env)
            print("=== qormail ended with exit code %d" % r.returncode)
            status = status or r.returncode
        print("=== the BBS area %s (jamdump -t %s)" % (name, typed))
        sys.stdout.flush()
        r = subprocess.run([os.path.join(BIN, "jamdump"), "-t", typed], env=env)
        status = status or r.returncode
        if typed.startswith("S"):
            status = status or list_with_smapi(typed[1:])
    return status


def list_with_smapi(base):
    """Lists the Squish base with the husky MsgAPI's sqtool; 0 when it reads it."""
    if not os.path.exists(os.path.join(smapi.source_dir(), "build.sh")):
        print("=== (the smapi peer is not at %s: not listed by it)" % smapi.source_dir())
        return 0
    folder = tempfile.mkdtemp(prefix="smapi-demo.")
    try:
        tool = smapi.build(folder)
        print("=== the same area read by the husky MsgAPI (sqtool list %s)" % base)
        sys.stdout.flush()
        return subprocess.run([tool.path, "list", base]).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
