#!/usr/bin/python3
"""Mail travelling from a POP3 server into a BBS area: starts a private
dovecot on 127.0.0.1 with a few messages, runs qormail -R -T against it on a
demo BBS, shows the area with jamdump and what stayed on the server, and
stops dovecot. Called by demo/collect-demo.sh."""

import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
from peers import dovecot  # noqa: E402

BIN = os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(here, "..", "build", "bin"))
RUN = os.path.join(here, "run", "collect")

DESCRIPTION = """\
[config.ra]
MsgBasePath   = msgbase
SemaphorePath = semaphore
SystemName    = "Qor Demo BBS"
SysopName     = "Demo Sysop"
Address 0     = 2:280/1
[config.qor]
UtilityLogFileName = logs/qorbbs.log
[area 1]
Name     = "Email"
Kind     = local
BasePath = msgbase/email
[user 0]
Name = Demo Sysop
[user 1]
Name = Night Owl
[user 2]
Name = Old Name
ForwardTo = Night Owl
"""

RULES = """; demo forwarding rules
LEAVE "Mailing List"
FWD webmaster "Demo Sysop"
"""


def mail(to, subject, body):
    return ("From: Ann Example <ann@example.org>\r\nTo: %s\r\nSubject: %s\r\n"
            "Date: Tue, 22 Dec 2026 04:30:00 +0000\r\nX-Mailer: demo\r\n\r\n%s"
            % (to, subject, body)).encode()


MAILBOX = [
    mail('"Night Owl" <night.owl@bbs.example>', "Hello from the Internet", "It works.\r\n"),
    mail("Old Name <old.name@bbs.example>", "For your old name", "Forwarded to your new name.\r\n"),
    mail("webmaster@bbs.example", "About the web site", "Forwarded by a rule.\r\n"),
    mail("Jane Roe <jane.roe@bbs.example>", "Anyone there?", "Nobody of that name here.\r\n"),
    mail("Mailing List <list@lists.example>", "List traffic", "Stays on the server.\r\n"),
]


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    with open(os.path.join(RUN, "bbs.txt"), "w") as f:
        f.write(DESCRIPTION)
    subprocess.run([os.path.join(BIN, "qorsetup"), os.path.join(RUN, "bbs.txt"), RUN], check=True)
    with open(os.path.join(RUN, "mailfwd.ctl"), "w") as f:
        f.write(RULES)
    env = dict(os.environ, QORBBS=RUN)
    with dovecot.Pop3Server(users={"bbs": "demo"}) as srv:
        srv.seed("bbs", MAILBOX)
        srv.start()
        print("=== dovecot on 127.0.0.1:%d holds %d messages for bbs" % (srv.port, len(MAILBOX)))
        args = ["-R", "-T", "-A1", "-H127.0.0.1:%d" % srv.port, "-Ubbs@demo"]
        print("=== qormail " + " ".join(args))
        sys.stdout.flush()
        r = subprocess.run([os.path.join(BIN, "qormail")] + args, cwd=RUN, env=env)
        print("=== qormail ended with exit code %d" % r.returncode)
        print("=== the BBS area Email (jamdump %s)" % os.path.join(RUN, "msgbase", "email"))
        sys.stdout.flush()
        subprocess.run([os.path.join(BIN, "jamdump"), os.path.join(RUN, "msgbase", "email")],
                       env=env)
        left = srv.messages("bbs")
        print("=== left on the POP3 server: %d message(s)" % len(left))
        for m in left:
            print("    " + next((l for l in m.decode().splitlines() if l.startswith("Subject:")), "?"))
    print("=== system log")
    with open(os.path.join(RUN, "logs", "qorbbs.log"), errors="replace") as f:
        sys.stdout.write(f.read())
    return r.returncode


if __name__ == "__main__":
    sys.exit(main())
