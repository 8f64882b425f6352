#!/usr/bin/python3
"""Writes the seed corpus of squishfuzz: Squish bases built from the
format's offsets, in the input layout of SquishFuzz.cpp."""

import os
import struct


def squish_hash(name):
    h = 0
    for c in name.lower().encode("latin-1"):
        h = ((h << 4) + c) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h |= (g >> 24) | g
    return h & 0x7FFFFFFF


def base(messages, free=()):
    """messages: (to, attribute, text); free: frame lengths of free frames
    put after them. Returns (.SQD frames without the header, .SQI) for a
    base whose header is the fuzzer's own (frames start at 256)."""
    frames = bytearray()
    sqi = bytearray()
    offsets = []
    at = 256
    for to, attribute, text in messages:
        offsets.append(at)
        at += 32 + 240 + len(text) + 1
    for i, (to, attribute, text) in enumerate(messages):
        length = 240 + len(text) + 1
        nxt = offsets[i + 1] if i + 1 < len(offsets) else 0
        prv = offsets[i - 1] if i > 0 else 0
        frames += struct.pack("<8I", 0xAFAE4453, nxt, prv, length, length, 0, 0, 0)
        hdr = bytearray(240)
        struct.pack_into("<I", hdr, 0, attribute)
        hdr[4:4 + 6] = b"Sender"
        hdr[40:40 + len(to)] = to.encode()
        hdr[76:76 + 7] = b"Subject"
        struct.pack_into("<I", hdr, 216, i + 1)
        frames += hdr + text + b"\0"
        sqi += struct.pack("<III", offsets[i], i + 1, squish_hash(to))
    for length in free:
        frames += struct.pack("<8I", 0xAFAE4453, 0, 0, length, 0, 0, 1, 0) + bytes(length)
    return bytes(frames), bytes(sqi)


def encode(mode, sqd, sqi, sql=b""):
    return bytes([mode]) + struct.pack("<HH", len(sqd), len(sqi)) + sqd + sqi + sql


seeds = {
    "three": base([("All", 0, b"one\r"), ("Joe", 0x4, b"two\r\n"), ("x", 0x10000, b"three\r")]),
    "long": base([("All", 0, b"word " * 1200 + b"\r")]),
    "free": base([("All", 0, b"a\r")], free=(400, 100)),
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
