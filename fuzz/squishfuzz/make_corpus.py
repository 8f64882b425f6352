#!/usr/bin/python3
"""Writes the seed corpus of squishfuzz: Squish bases built from the
published offsets (28-byte frame headers, 238-byte message headers, control
information before the text), in the input layout of SquishFuzz.cpp."""

import os
import struct


def squish_hash(name):
    h = 0
    for c in name.encode("latin-1"):
        c = c + 32 if 65 <= c <= 90 else c  # A-Z only
        h = ((h << 4) + c) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h |= (g >> 24) | g
    return h & 0x7FFFFFFF


def base(messages, free=()):
    """messages: (to, attribute, control, text); free: frame lengths of free
    frames put after them. Returns (.sqd frames without the header, .sqi)
    for a base whose header is the fuzzer's own (frames start at 256)."""
    frames = bytearray()
    sqi = bytearray()
    offsets = []
    at = 256
    for to, attribute, control, text in messages:
        offsets.append(at)
        at += 28 + 238 + len(control) + len(text) + 1
    for i, (to, attribute, control, text) in enumerate(messages):
        length = 238 + len(control) + len(text) + 1
        nxt = offsets[i + 1] if i + 1 < len(offsets) else 0
        prv = offsets[i - 1] if i > 0 else 0
        frames += struct.pack("<6IHH", 0xAFAE4453, nxt, prv, length, length, len(control), 0, 0)
        hdr = bytearray(238)
        struct.pack_into("<I", hdr, 0, attribute | 0x20000)  # umsgid valid
        hdr[4:4 + 6] = b"Sender"
        hdr[40:40 + len(to)] = to.encode()
        hdr[76:76 + 7] = b"Subject"
        struct.pack_into("<I", hdr, 214, i + 1)
        frames += hdr + control + text + b"\0"
        sqi += struct.pack("<III", offsets[i], i + 1, squish_hash(to) | (0x80000000 if attribute & 4 else 0))
    prev = 0
    for n, length in enumerate(free):
        here = at
        at += 28 + length
        nxt = at if n + 1 < len(free) else 0
        frames += struct.pack("<6IHH", 0xAFAE4453, nxt, prev, length, 0, 0, 1, 0) + bytes(length)
        prev = here
    return bytes(frames), bytes(sqi)


def encode(mode, sqd, sqi, sql=b""):
    return bytes([mode]) + struct.pack("<HH", len(sqd), len(sqi)) + sqd + sqi + sql


seeds = {
    "three": base([("All", 0, b"\x01MSGID: 2:280/1 12345678\x01PID: x\0", b"one\r"),
                   ("Joe", 0x4, b"", b"\x01" b"CHRS: IBMPC 2\rtwo\r\n"), ("x", 0x10000, b"\x01" b"A", b"three\r")]),
    "long": base([("All", 0, b"", b"word " * 1200 + b"\r")]),
    "free": base([("All", 0, b"\x01" b"A: 1\0", b"a\r")], free=(400, 100)),
}
os.makedirs("corpus", exist_ok=True)
for name, (sqd, sqi) in seeds.items():
    for mode in (1, 3, 7):
        with open(os.path.join("corpus", "%s-%d" % (name, mode)), "wb") as f:
            f.write(encode(mode, sqd, sqi, struct.pack("<4I", 0, 1, 2, 3)))
sqd, sqi = seeds["three"]
with open("corpus/torn-3", "wb") as f:
    f.write(encode(3, sqd[:300], sqi[:30]))
with open("corpus/duplicate-3", "wb") as f:
    f.write(encode(3, sqd, sqi[:24] + sqi[12:]))
with open("corpus/absurd-1", "wb") as f:
    bad = bytearray(sqd)
    struct.pack_into("<II", bad, 12, 0xFFFFFFFF, 0xFFFFFFFF)
    f.write(encode(1, bytes(bad), sqi))
