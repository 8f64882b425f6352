"""strace's fault injection for the kill trials: the command prefix that
kills a program with SIGKILL as it enters its N-th call of one kind, the
prefix that traces a whole run, and the calls of each kind in such a trace.

    cmd = strace_kill.kill_prefix("fsync", 3, log="/dev/null") + ["qormail", "-T"]
    cmd = strace_kill.error_prefix("write", 7, "ENOSPC") + ["qormail", "-T"]
    cmd = strace_kill.trace_prefix(log, ["write", "fsync"]) + ["qormail", "-T"]
    strace_kill.count_calls(log, ["write", "fsync"])   # {"write": 41, "fsync": 3}
"""

import re

STRACE = "/usr/bin/strace"
# A call's first line: "[pid] name(" (a resumed call's "<... name resumed>" is not).
CALL_LINE = re.compile(r"^(?:\d+ +)?(\w+)\(")


def kill_prefix(call, n, log="/dev/null"):
    return [STRACE, "-f", "-qq", "-o", log, "-e", "trace=" + call,
            "-e", "inject=%s:signal=KILL:when=%d" % (call, n)]


def error_prefix(call, n, error, log="/dev/null"):
    """The prefix that makes the N-th call of one kind fail with error."""
    return [STRACE, "-f", "-qq", "-o", log, "-e", "trace=" + call,
            "-e", "inject=%s:error=%s:when=%d" % (call, error, n)]


def sample_points(total, limit=None):
    """The call numbers a sweep tries: every one of total, or limit of them
    spread evenly from the first to the last."""
    if not limit or total <= limit:
        return list(range(1, total + 1))
    return sorted({1 + i * (total - 1) // (limit - 1) for i in range(limit)})


def trace_prefix(log, calls):
    return [STRACE, "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(calls)]


def count_calls(log, calls):
    """{call: number of its calls} in the trace log, for each of calls."""
    counts = {call: 0 for call in calls}
    with open(log, errors="replace") as f:
        for line in f:
            m = CALL_LINE.match(line)
            if m and m.group(1) in counts:
                counts[m.group(1)] += 1
    return counts
