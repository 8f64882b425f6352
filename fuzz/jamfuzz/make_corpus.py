#!/usr/bin/python3
"""Writes the seed corpus of jamfuzz: JAM bases built from the format's
offsets, in the input layout of JamFuzz.cpp."""

import os
import struct
import zlib


def crc(name):
    return zlib.crc32(name.lower().encode("latin-1")) ^ 0xFFFFFFFF


def subfield(loid, data):
    return struct.pack("<HHI", loid, 0, len(data)) + data


def base(messages, base_num=1):
    jhr = bytearray(b"JAM\0" + struct.pack("<IIIII", 1000000000, 0, len(messages), 0xFFFFFFFF, base_num))
    jhr += bytes(1024 - len(jhr))
    jdx = bytearray()
    jdt = bytearray()
    for number, (to, attribute, subs, text, deleted) in enumerate(messages, base_num):
        offset = len(jhr)
        fixed = bytearray(76)
        fixed[0:4] = b"JAM\0"
        struct.pack_into("<HHIIIIIIII", fixed, 4, 1, 0, len(subs), 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 1041480300)
        struct.pack_into("<IIIIIIIII", fixed, 40, 0, 1041480300, number, attribute, 0, len(jdt), len(text),
                         0xFFFFFFFF, 0)
        jhr += fixed + subs
        jdt += text
        jdx += struct.pack("<Ii", 0xFFFFFFFF, -1) if deleted else struct.pack("<Ii", crc(to), offset)
    return bytes(jhr), bytes(jdx), bytes(jdt)


def encode(mode, jhr, jdx, jlr, jdt):
    if mode & 1:
        jhr = jhr[1024:]
    return bytes([mode]) + struct.pack("<HHH", len(jhr), len(jdx), len(jlr)) + jhr + jdx + jlr + jdt


def names(to, frm="Sender", subject="Subject"):
    return subfield(3, to.encode()) + subfield(2, frm.encode()) + subfield(6, subject.encode())


every_kind = b"".join(subfield(i, b"data %d" % i) for i in (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 2000, 2001, 2002,
                                                             2003, 99))
seeds = {
    "three": base([("All", 0, names("All"), b"one\r", False), ("Joe", 0x08, names("Joe"), b"two\r\n", False),
                   ("x", 0, names("x"), b"three\r", False)]),
    "kinds": base([("All", 0x2000 | 0x1000, every_kind + subfield(4, b"2:280/1.5 1234abcd"), b"text\r", False)]),
    "long": base([("All", 0, names("All"), (b"word " * 1200) + b"\r", False)]),
    "deleted": base([("All", 0, names("All"), b"a\r", False), ("All", 0x80000000, names("All"), b"b\r", True),
                     ("All", 0x80000000, names("All"), b"c\r", False)]),
    "based": base([("All", 0, names("All"), b"a\r", False)], base_num=500),
    # Headers over more than one block of .jhr, one of them over 1 KiB, as a
    # read batch takes them.
    "many": base([("All", 0x80000000 if n % 7 == 3 else 0,
                   names("All", subject="Subject %d " % n + "s" * (1500 if n == 20 else 200)),
                   b"text %d\r" % n, False) for n in range(80)]),
}
jlr = struct.pack("<IIII", crc("All"), 1, 1, 1)
os.makedirs("corpus", exist_ok=True)
for name, (jhr, jdx, jdt) in seeds.items():
    for mode in (0, 1, 3):
        with open(os.path.join("corpus", "%s-%d" % (name, mode)), "wb") as f:
            f.write(encode(mode, jhr, jdx, jlr, jdt))
jhr, jdx, jdt = seeds["three"]
with open("corpus/truncated-0", "wb") as f:
    f.write(encode(0, jhr[:1100], jdx, b"", jdt[:3]))
with open("corpus/absurd-1", "wb") as f:
    bad = bytearray(jhr)
    struct.pack_into("<I", bad, 1024 + 8, 0xFFFFFFFF)
    struct.pack_into("<I", bad, 1024 + 64, 0xFFFFFFFF)
    f.write(encode(1, bytes(bad), jdx, b"", jdt))
