"""Readers for Squish and Hudson message bases written straight from the
published layouts (not through the suite's code), so the end-to-end tests
check what is really on disk. Each gives a list of dicts with number, from,
to, subject, attribute and text (lines split at CR), in index order."""

import os
import struct

FRAME_ID = 0xAFAE4453


def _zero_text(data):
    return data.split(b"\0", 1)[0].decode("cp437")


def _either_case(base, extension):
    """base + extension in lower case, else in upper case (the BBS's own)."""
    for name in (base + extension, base + extension.upper()):
        if os.path.exists(name):
            return name
    return base + extension


def read_squish(base):
    """The messages of the Squish base at base (.sqd, .sqi), in the published
    layout: a 256-byte base header, 28-byte frame headers, 238-byte message
    headers, then the control information (kludges after byte 1) and the
    text. Each message's "control" lists its kludges (with their byte 1),
    "text" its text lines."""
    with open(_either_case(base, ".sqd"), "rb") as f:
        sqd = f.read()
    with open(_either_case(base, ".sqi"), "rb") as f:
        sqi = f.read()
    length, = struct.unpack_from("<H", sqd, 0)
    num_msg, high_msg, _skip, _high_water, uid = struct.unpack_from("<5I", sqd, 4)
    end_frame, = struct.unpack_from("<I", sqd, 120)
    frame_size, = struct.unpack_from("<H", sqd, 130)
    assert 256 <= length < 1024 and frame_size == 28 and end_frame != 0, "not a published base header"
    assert num_msg == high_msg, "NumMsg %d and HighMsg %d differ" % (num_msg, high_msg)
    assert len(sqi) // 12 == num_msg, "index and header disagree: %d entries, NumMsg %d" % (len(sqi) // 12, num_msg)
    out = []
    for i in range(len(sqi) // 12):
        offset, number, hash_ = struct.unpack_from("<III", sqi, 12 * i)
        ident, _next, _prev, frame_len, msg_len, control_len, frame_type = struct.unpack_from("<6IH", sqd, offset)
        assert ident == FRAME_ID and frame_type == 0, "entry %d does not point at a message frame" % i
        assert msg_len <= frame_len and offset + 28 + msg_len <= len(sqd), "message %d overruns its frame" % number
        hdr = sqd[offset + 28:offset + 28 + 238]
        attribute, = struct.unpack_from("<I", hdr, 0)
        umsgid, = struct.unpack_from("<I", hdr, 214)
        assert not attribute & 0x20000 or umsgid == number, "message %d carries number %d" % (number, umsgid)
        start = offset + 28 + 238
        control = _zero_text(sqd[start:start + control_len])
        text = _zero_text(sqd[start + control_len:offset + 28 + msg_len])
        lines = text.split("\r")
        if lines and lines[-1] == "":
            lines.pop()
        out.append({"number": number, "attribute": attribute, "from": _zero_text(hdr[4:40]),
                    "to": _zero_text(hdr[40:76]), "subject": _zero_text(hdr[76:148]), "hash": hash_,
                    "control": ["\x01" + k for k in control.split("\x01") if k], "text": lines})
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
