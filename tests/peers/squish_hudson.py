"""Readers for Squish and Hudson message bases written straight from the
published layouts (not through the suite's code), so the end-to-end tests
check what is really on disk. Each gives a list of dicts with number, from,
to, subject, attribute and text (lines split at CR), in index order."""

import os
import struct

FRAME_ID = 0xAFAE4453


def _zero_text(data):
    return data.split(b"\0", 1)[0].decode("cp437")


def read_squish(base):
    """The messages of the Squish base at base (.SQD, .SQI)."""
    with open(base + ".SQD", "rb") as f:
        sqd = f.read()
    with open(base + ".SQI", "rb") as f:
        sqi = f.read()
    num_msg, = struct.unpack_from("<I", sqd, 8)
    uid, = struct.unpack_from("<I", sqd, 24)
    assert len(sqi) // 12 == num_msg, "index and header disagree: %d entries, NumMsg %d" % (len(sqi) // 12, num_msg)
    out = []
    for i in range(len(sqi) // 12):
        offset, number, _hash = struct.unpack_from("<III", sqi, 12 * i)
        ident, _next, _prev, frame_len, msg_len, control, frame_type = struct.unpack_from("<7I", sqd, offset)
        assert ident == FRAME_ID and frame_type == 0, "entry %d does not point at a message frame" % i
        assert msg_len <= frame_len and offset + 32 + msg_len <= len(sqd), "message %d overruns its frame" % number
        hdr = sqd[offset + 32:offset + 32 + 240]
        attribute, = struct.unpack_from("<I", hdr, 0)
        start = offset + 32 + 240 + control
        text = _zero_text(sqd[start:offset + 32 + msg_len])
        lines = text.split("\r")
        if lines and lines[-1] == "":
            lines.pop()
        out.append({"number": number, "attribute": attribute, "from": _zero_text(hdr[4:40]),
                    "to": _zero_text(hdr[40:76]), "subject": _zero_text(hdr[76:148]), "text": lines})
        assert number < uid, "message %d is not below the next number %d" % (number, uid)
    return out


def _pascal(data):
    return data[1:1 + min(data[0], len(data) - 1)].decode("cp437")


def read_hudson(directory, board):
    """The messages of one board of the Hudson base in directory, and the
    counters of msginfo.bbs as (low, high, total, active of the board)."""
    def read(name):
        with open(os.path.join(directory, name), "rb") as f:
            return f.read()
    info, idx, toidx, hdr, txt = (read(n) for n in ("msginfo.bbs", "msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs",
                                                    "msgtxt.bbs"))
    assert len(idx) // 3 == len(hdr) // 187 == len(toidx) // 36, "the record files are out of step"
    low, high, total = struct.unpack_from("<3H", info, 0)
    active, = struct.unpack_from("<H", info, 6 + 2 * (board - 1))
    out = []
    for i in range(len(idx) // 3):
        number, = struct.unpack_from("<H", idx, 3 * i)
        if number == 0xFFFF or idx[3 * i + 2] != board:
            continue
        h = hdr[187 * i:187 * (i + 1)]
        assert struct.unpack_from("<H", h, 0)[0] == number, "header %d is not message %d" % (i, number)
        start, blocks = struct.unpack_from("<HH", h, 8)
        text = b""
        for b in range(start, start + blocks):
            block = txt[256 * b:256 * (b + 1)]
            text += block[1:1 + block[0]]
        lines = text.decode("cp437").split("\r")
        if lines and lines[-1] == "":
            lines.pop()
        out.append({"number": number, "attribute": h[24], "netattr": h[25], "from": _pascal(h[78:114]), "to": _pascal(h[42:78]),
                    "subject": _pascal(h[114:187]), "receiver": _pascal(toidx[36 * i:36 * (i + 1)]),
                    "text": lines})
    return out, (low, high, total, active)
