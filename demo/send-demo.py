#!/usr/bin/python3
"""Mail travelling from a BBS area to the Internet: a user of the demo BBS
writes a message to an Internet address in the e-mail area (bbswrite, as on
the BBS), qormail -S scans it into emailout.qor and -P posts it to a private
aiosmtpd on 127.0.0.1, which shows the envelope and the header block of what
arrived. Called by demo/send-demo.sh."""

import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
from peers import smtp_tls, test_ca  # noqa: E402

BIN = os.path.abspath(os.environ.get("QOR_BIN") or os.path.join(here, "..", "build", "bin"))
RUN = os.path.join(here, "run", "send")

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
"""

TEXT = b"""Hello from the Qor Demo BBS!

This message was written on the BBS, scanned into the outgoing spool
and sent through SMTP.
.
(the line above is a lone dot, sent dot-stuffed)
"""


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    with open(os.path.join(RUN, "bbs.txt"), "w") as f:
        f.write(DESCRIPTION)
    subprocess.run([os.path.join(BIN, "qorsetup"), os.path.join(RUN, "bbs.txt"), RUN], check=True)
    ca = test_ca.TestCa(os.path.join(RUN, "ca"))
    cert, key = ca.issue("localhost", "DNS:localhost,IP:127.0.0.1")
    env = ca.client_env(dict(os.environ, QORBBS=RUN))
    subprocess.run([os.path.join(BIN, "bbswrite"), "-A1", "-FNight Owl", "-Tfriend@example.org",
                    "-SGreetings from the BBS"], input=TEXT, env=env, check=True)
    print("=== Night Owl wrote a message to friend@example.org in the BBS area Email")
    with smtp_tls.SmtpTlsServer(cert, key, {"bbs": "demo"}, mode="starttls") as sink:
        print("=== aiosmtpd on 127.0.0.1:%d: STARTTLS and AUTH required (a demo CA)" % sink.port)
        args = ["-S", "-C1", "-P", "-Ismtp://127.0.0.1:%d" % sink.port, "-Wbbs@demo", "-Ebbs.example"]
        print("=== qormail " + " ".join(args))
        sys.stdout.flush()
        r = subprocess.run([os.path.join(BIN, "qormail")] + args, cwd=RUN, env=env)
        print("=== qormail ended with exit code %d" % r.returncode)
        got = sink.wait_for(1)
        print("=== arrived at the SMTP server: %d message(s)" % len(got))
        for m in got:
            print("    TLS       %s, logged in: %s" % ("yes" if m["tls"] else "no", "yes" if m["authenticated"] else "no"))
            print("    HELO      %s" % m["helo"])
            print("    MAIL FROM <%s>" % m["mail_from"])
            print("    RCPT TO   %s" % ", ".join("<%s>" % a for a in m["rcpt_tos"]))
            head, _, body = m["data"].partition(b"\r\n\r\n")
            for line in head.split(b"\r\n"):
                print("    | " + line.decode("cp437"))
            print("    |")
            for line in body.split(b"\r\n")[:3]:
                print("    | " + line.decode("cp437"))
            print("    | ...")
    print("=== the message in the BBS area is now marked sent (jamdump)")
    sys.stdout.flush()
    dump = subprocess.run([os.path.join(BIN, "jamdump"), os.path.join(RUN, "msgbase", "email")],
                          env=env, stdout=subprocess.PIPE).stdout.decode("cp437")
    for line in dump.splitlines():
        if line.startswith(("message ", "to: ", "flags: ")):
            print("    " + line)
    print("=== system log")
    with open(os.path.join(RUN, "logs", "qorbbs.log"), errors="replace") as f:
        sys.stdout.write(f.read())
    return r.returncode if got else 1


if __name__ == "__main__":
    sys.exit(main())
