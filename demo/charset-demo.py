#!/usr/bin/python3
"""Character sets both ways on a demo BBS: a mail in UTF-8 with an encoded
subject and a quoted-printable body comes from a private dovecot and is
shown as the BBS shows it (its CP437 bytes, read as code page 437); a reply
with umlauts written on the BBS goes out through aiosmtpd and arrives in
UTF-8 with In-Reply-To and References naming the mail. Called by
demo/charset-demo.sh."""

import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
from peers import collect_bbs, dovecot, send_bbs, smtp_sink  # noqa: E402

RUN = os.path.join(here, "run", "charset")

MAIL = (b"From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.org>\r\n"
        b"To: night.owl@bbs.example\r\n"
        b"Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln_=E2=80=93_10_=E2=82=AC?=\r\n"
        b"Date: Tue, 22 Dec 2026 04:30:00 +0000\r\n"
        b"Message-ID: <koeln-1@example.org>\r\n"
        b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
        b"Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        b"Hallo Eule, sch=C3=B6ne Gr=C3=BC=C3=9Fe =E2=80=9Eaus der Stadt=E2=80=9C =E2=80=A6\r\n"
        b"=E2=95=94=E2=95=90=E2=95=90=E2=95=97\r\n=E2=95=9A=E2=95=90=E2=95=90=E2=95=9D\r\n")


def shown(b):
    return b.decode("cp437") if isinstance(b, bytes) else b


def main():
    shutil.rmtree(RUN, ignore_errors=True)
    os.makedirs(RUN)
    bbs = collect_bbs.Bbs(RUN, areas={1: "Email"}, users=[("Night Owl", "", "")])
    server = dovecot.Pop3Server(users={"bbs": "secret"})
    try:
        server.seed("bbs", [MAIL])
        server.start()
        print("=== a mail in UTF-8 waits on the POP3 server:")
        for line in MAIL.decode("ascii").split("\r\n")[:3]:
            print("    | " + line)
        print("=== qormail -R -T -A1 collects and tosses it")
        sys.stdout.flush()
        r = bbs.qormail("-R", "-T", "-A1", "-H127.0.0.1:%d" % server.port, "-Ubbs@secret")
        print("=== qormail ended with exit code %d" % r.returncode)
    finally:
        server.close()
    m = collect_bbs.read_jam(bbs.base_path(1))[0]
    print("=== as the BBS shows it (the stored CP437 bytes):")
    print("    From:    " + m["from"])
    print("    Subject: " + m["subject"])
    for _id, k in m["kludges"]:
        print("    ^A" + k)
    for line in m["text"]:
        print("    | " + line.replace("\x01", "^A"))
    msgid = [k for i, k in m["kludges"] if i == 4][0]

    print("=== Night Owl answers on the BBS (umlauts in CP437, a REPLY kludge) and qormail -S -P sends it")
    send_bbs.write(bbs, 1, b"Night Owl", b"juergen@example.org", b"Re: Gr\x81\xe1e aus K\x94ln",
                   b"\x01REPLY: " + msgid.encode("cp437") + b"\nDanke f\x81r die Gr\x81\xe1e, J\x81rgen!\n")
    with smtp_sink.SmtpSink() as sink:
        r = bbs.qormail("-S", "-C1", "-A1", "-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example")
        print("=== qormail ended with exit code %d" % r.returncode)
        got = sink.wait_for(1)
        wire = sink.transcript()
    for line in wire.split(b"\r\n"):
        if line.startswith((b"EHLO", b"MAIL FROM")):
            print("    > " + line.decode("ascii"))
    head, _, body = got[0]["data"].partition(b"\r\n\r\n")
    print("=== arrived at the SMTP server (header as sent, body read as UTF-8):")
    for line in head.split(b"\r\n"):
        print("    | " + line.decode("ascii", "replace"))
    print("    |")
    for line in body.split(b"\r\n"):
        if line:
            print("    | " + line.decode("utf-8"))
    ok = r.returncode == 0 and b"In-Reply-To: <koeln-1@example.org>" in head and "für".encode("utf-8") in body
    print("=== both directions " + ("worked" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
