#!/usr/bin/python3
"""The demo BBS's message areas as newsgroups: qorserv -NEWS runs on a
high port of 127.0.0.1, and Python's nntplib asks for its capabilities,
lists the groups, reads the overview (OVER) and an article, logs in as a BBS user and posts an article that
then stands in the BBS area (shown with jamdump). Called by
demo/news-demo.sh; with --serve it keeps the server running for a news
reader (tin or slrn) until Ctrl-C."""

import nntplib
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
from peers.qorserv import free_port  # noqa: E402

BIN = os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(here, "..", "build", "bin"))
RUN = os.path.join(here, "run", "news")


PORT = int(os.environ.get("QOR_NEWS_PORT") or free_port())

DESCRIPTION = """\
[config.ra]
MsgBasePath   = msgbase
SystemName    = "Qor Demo BBS"
SysopName     = "Demo Sysop"
Address 0     = 2:280/1
[config.qor]
UtilityLogFileName = logs/qorbbs.log
[newsserver]
Port           = {port}
MailDomain     = demo.qorbbs.example
OverviewCounts = yes
CountPosts     = yes
[area 1]
Name       = "General chat"
BasePath   = msgbase/general
NewsGroup  = qor.demo.general
Published  = yes
NewsAccess = 2
[area 2]
Name       = "Sysop notes"
BasePath   = msgbase/notes
NewsGroup  = qor.demo.notes
Published  = yes
NewsAccess = 0
[user 0]
Name     = Demo Sysop
Password = sysop
Security = 10000
[user 1]
Name     = Night Owl
Password = owl
Security = 100
"""


def run(*args, stdin=None):
    env = dict(os.environ, QORBBS=RUN)
    return subprocess.run(list(args), input=stdin, env=env, check=True, capture_output=True).stdout


def main():
    serve = "--serve" in sys.argv
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    with open(os.path.join(RUN, "demo.txt"), "w") as f:
        f.write(DESCRIPTION.format(port=PORT))
    run(os.path.join(BIN, "qorsetup"), os.path.join(RUN, "demo.txt"), RUN)
    run(os.path.join(BIN, "bbswrite"), "-A1", "-FDemo Sysop", "-TAll", "-SWelcome to the news server",
        stdin=b"The BBS areas can now be read with any news reader.\n")
    run(os.path.join(BIN, "bbswrite"), "-A1", "-FNight Owl", "-TAll", "-SRe: Welcome to the news server",
        stdin=b"Reading this in my news reader!\n")
    run(os.path.join(BIN, "bbswrite"), "-A2", "-FDemo Sysop", "-TAll", "-SBackups",
        stdin=b"Backups run every night at 03:00.\n")
    out = open(os.path.join(RUN, "qorserv.out"), "wb")
    server = subprocess.Popen([os.path.join(BIN, "qorserv"), "-NEWS", "-NODNS"], cwd=RUN,
                              env=dict(os.environ, QORBBS=RUN), stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.STDOUT)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        print("=== qorserv -NEWS on 127.0.0.1:%d, read with Python's nntplib" % PORT)
        n = nntplib.NNTP("127.0.0.1", PORT, readermode=True)
        print(n.getwelcome())
        print("--- CAPABILITIES")
        for label, args in n.getcapabilities().items():
            print("  " + " ".join([label] + args))
        for g in n.list()[1]:
            print("  group %-20s articles %s-%s posting %s" % (g.group, g.first, g.last, g.flag))
        _, count, first, last, _ = n.group("qor.demo.general")
        print("--- OVER %d-%d" % (first, last))
        for number, over in n.over((first, last))[1]:
            print("  %d  %-35s %-32s %s lines, %s bytes" % (number, over["subject"], over["from"], over[":lines"],
                                                            over[":bytes"]))
        print("--- article %d" % first)
        for line in n.article(first)[1].lines:
            print("  " + line.decode("latin-1"))
        n.login("Night Owl", "owl")
        print("--- logged in as Night Owl; posting")
        print(n.post([b"From: Night Owl <owl@demo.qorbbs.example>", b"Newsgroups: qor.demo.general",
                      b"Subject: Posted with nntplib", b"", b"This article becomes a BBS message."]))
        n.quit()
        print("=== the BBS area now (jamdump)")
        print(run(os.path.join(BIN, "jamdump"), os.path.join(RUN, "msgbase", "general")).decode("cp437"))
        if serve:
            print("=== serving on 127.0.0.1:%d until Ctrl-C; for example:" % PORT)
            print("    tin -r -g 127.0.0.1 -p %d        or    slrn --nntp -h 127.0.0.1 -p %d --create" % (PORT, PORT))
            signal.sigwait([signal.SIGINT, signal.SIGTERM])
    except KeyboardInterrupt:
        pass
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)
        out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
