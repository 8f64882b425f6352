#!/usr/bin/python3
"""Writes the seed corpus of hudsonfuzz: Hudson bases built from the
format's offsets, in the input layout of HudsonFuzz.cpp."""

import os
import struct


def pascal(text, capacity):
    data = text.encode()[:capacity]
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def base(messages):
    """messages: (board, to, msgattr, text, deleted). Returns the parts
    msgidx, msgtoidx, msghdr, msgtxt and the msginfo record."""
    idx = bytearray()
    toidx = bytearray()
    hdr = bytearray()
    txt = bytearray()
    active = [0] * 200
    for number, (board, to, attr, text, deleted) in enumerate(messages, 1):
        blocks = [text[i:i + 255] for i in range(0, len(text), 255)]
        h = bytearray(187)
        struct.pack_into("<HHHHHH", h, 0, number, 0, 0, 0, len(txt) // 256, len(blocks))
        h[24] = attr | (1 if deleted else 0)
        h[26] = board
        h[27:33] = pascal("04:05", 5)
        h[33:42] = pascal("01-02-03", 8)
        h[42:78] = pascal(to, 35)
        h[78:114] = pascal("Sender", 35)
        h[114:187] = pascal("Subject", 72)
        hdr += h
        for b in blocks:
            txt += bytes([len(b)]) + b + bytes(255 - len(b))
        idx += struct.pack("<HB", 0xFFFF if deleted else number, board)
        toidx += pascal("* Deleted *" if deleted else to, 35)
        if not deleted:
            active[board - 1] += 1
    info = struct.pack("<HHH", 1, len(messages), sum(active)) + struct.pack("<200H", *active)
    return info, bytes(idx), bytes(toidx), bytes(hdr), bytes(txt)


def encode(mode, info, idx, toidx, hdr, txt):
    if mode & 1:
        info = info[406:]
    return bytes([mode]) + struct.pack("<4H", len(info), len(idx), len(toidx), len(hdr)) + info + idx + toidx + hdr + txt


seeds = {
    "boards": base([(1, "All", 0x40, b"one\r", False), (2, "Joe", 0x10, b"two\r", False),
                    (1, "x", 0, b"three\r", False)]),
    "long": base([(1, "All", 0, b"word " * 800 + b"\r", False)]),
    "deleted": base([(1, "All", 0, b"a\r", False), (1, "All", 0, b"b\r", True), (4, "All", 0, b"c\r", False)]),
}
os.makedirs("corpus", exist_ok=True)
for name, parts in seeds.items():
    for mode in (0, 2, 3, 14):
        with open(os.path.join("corpus", "%s-%d" % (name, mode)), "wb") as f:
            f.write(encode(mode, *parts))
info, idx, toidx, hdr, txt = seeds["boards"]
with open("corpus/torn-2", "wb") as f:
    f.write(encode(2, info, idx[:7], toidx, hdr[:200], txt[:300]))
with open("corpus/absurd-0", "wb") as f:
    bad = bytearray(hdr)
    struct.pack_into("<HH", bad, 8, 60000, 0xFFFF)
    f.write(encode(0, info, idx, toidx, bytes(bad), txt))
