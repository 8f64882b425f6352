#!/usr/bin/python3
"""Mail travelling from a POP3 server into a BBS area: starts a private
dovecot on 127.0.0.1 with a few messages, runs qormail -R -T against it on a
demo BBS, shows the area with jamdump and what stayed on the server, and
stops dovecot. Called by demo/collect-demo.sh."""

import email.policy
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from email.message import EmailMessage

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
from peers import dovecot  # noqa: E402

BIN = os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(here, "..", "build", "bin"))
RUN = os.path.join(here, "run", "collect")

DESCRIPTION = """\
[config.ra]
MsgBasePath   = msgbase
SemaphorePath = semaphore
FileBasePath  = filebase
AttachPath    = attach
SystemName    = "Qor Demo BBS"
SysopName     = "Demo Sysop"
Address 0     = 2:280/1
[config.qor]
UtilityLogFileName = logs/qorbbs.log
[area 1]
Name     = "Email"
Kind     = local
BasePath = msgbase/email
FileArea = 1
[filearea 1]
Directory = {files}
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


def png(width, height):
    """A small picture: a colour gradient as a PNG file."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"".join(bytes((x * 255 // width, y * 255 // height, 160))
                                      for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def attachment_mail():
    m = EmailMessage()
    m["From"] = "Ann Example <ann@example.org>"
    m["To"] = "Night Owl <night.owl@bbs.example>"
    m["Subject"] = "Holiday pictures"
    m["Date"] = "Tue, 22 Dec 2026 04:35:00 +0000"
    m.set_content("Here is the picture from the trip, and the route as text.\n")
    m.add_attachment(png(64, 48), maintype="image", subtype="png", filename="beach.png")
    m.add_attachment(b"Day 1: Lisbon\r\nDay 2: Porto\r\n", maintype="text", subtype="plain",
                     filename="route.txt")
    return m.as_bytes(policy=email.policy.SMTP)


MAILBOX = [
    attachment_mail(),
    mail('"Night Owl" <night.owl@bbs.example>', "Hello from the Internet", "It works.\r\n"),
    mail("Old Name <old.name@bbs.example>", "For your old name", "Forwarded to your new name.\r\n"),
    mail("webmaster@bbs.example", "About the web site", "Forwarded by a rule.\r\n"),
    mail("Jane Roe <jane.roe@bbs.example>", "Anyone there?", "Nobody of that name here.\r\n"),
    mail("Mailing List <list@lists.example>", "List traffic", "Stays on the server.\r\n"),
]


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    # A file area's directory has room for 40 characters in files.ra; a
    # temporary one stands in when the demo's path is longer, and goes at the end.
    files = os.path.join(RUN, "files") + "/"
    if len(files) > 40:
        files = tempfile.mkdtemp(prefix="qorfiles.") + "/"
        try:
            return run(files)
        finally:
            shutil.rmtree(files, ignore_errors=True)
    return run(files)


def run(files):
    with open(os.path.join(RUN, "bbs.txt"), "w") as f:
        f.write(DESCRIPTION.replace("{files}", files))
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
        print("=== the file area's directory %s" % files)
        for name in sorted(os.listdir(files)):
            print("    %-12s %7d bytes" % (name, os.path.getsize(os.path.join(files, name))))
        print("=== its database (fdbdump %s 1)" % os.path.join(RUN, "filebase"))
        sys.stdout.flush()
        subprocess.run([os.path.join(BIN, "fdbdump"), os.path.join(RUN, "filebase"), "1"])
        attach = os.path.join(RUN, "attach")
        for d in sorted(os.listdir(attach)):
            print("=== the message's attachment directory %s: %s"
                  % (os.path.join(attach, d), " ".join(sorted(os.listdir(os.path.join(attach, d))))))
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
