#!/usr/bin/python3
"""Writes the seed corpus of mimefuzz into corpus/: a handful of messages
that reach every state of the decoder."""

import binascii
import email.policy
import os
from email.message import EmailMessage

SMTP = email.policy.SMTP
HERE = os.path.dirname(os.path.abspath(__file__))


def message(subject, text, cte=None):
    m = EmailMessage()
    m["From"] = "Ann <ann@example.org>"
    m["To"] = "night.owl@bbs.example"
    m["Subject"] = subject
    if cte:
        m.set_content(text, cte=cte)
    else:
        m.set_content(text)
    return m


def seeds():
    yield "plain", b"From: a@b\r\nSubject: x\r\n\tfolded\r\n\r\nHello\r\nBegin forwarded message:\r\nend\r\n"
    yield "qp", message("qp", "caf\u00e9 " * 40 + "\n", "quoted-printable").as_bytes(policy=SMTP)
    yield "base64", message("b64", "caf\u00e9\n" * 20, "base64").as_bytes(policy=SMTP)
    m = message("mixed", "text part\n")
    m.add_attachment(bytes(range(256)) * 4, maintype="image", subtype="png", filename="../../p.png")
    m.add_attachment(b"menu", maintype="text", subtype="plain", filename="caf\u00e9 menu.txt")
    yield "mixed", m.as_bytes(policy=SMTP)
    m = message("nested", "plain\n")
    m.add_alternative("<p>html</p>\n", subtype="html")
    m.make_mixed()
    m.add_attachment(b"%PDF", maintype="application", subtype="pdf", filename=".profile")
    yield "nested", m.as_bytes(policy=SMTP)
    uu = "\r\n".join(binascii.b2a_uu(b"Hello, uuencode!\n").decode().splitlines())
    yield "inline-uu", ("Subject: uu\r\n\r\nbegin 644 hello.txt\r\n" + uu + "\r\n`\r\nend\r\n").encode()
    yield "x-uuencode", ("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: "
                         "x-uuencode\r\nContent-Disposition: attachment; filename=u.bin\r\n\r\nbegin 600 u.bin\r\n"
                         + uu + "\r\n`\r\nend\r\n--b--\r\n").encode()
    yield "rfc2231", (b"Content-Type: multipart/mixed; boundary=\"=_x\"\r\n\r\n--=_x\r\nContent-Disposition: "
                      b"attachment; filename*0*=utf-8''a%20b; filename*1=\".txt\"\r\n\r\ndata\r\n--=_x--\r\n")


def main():
    out = os.path.join(HERE, "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
