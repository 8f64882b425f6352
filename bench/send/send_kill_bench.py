#!/usr/bin/python3
"""Long kill loop (not a test): qormail -S and -P killed at every write,
fsync, rename and unlink of a run (strace fault injection), each kill
followed by a normal run; every message must arrive at the local aiosmtpd
sink exactly once (a kill at the sent mark written right after the server
took a message sends that message once more, and is counted), none may be
lost. The CI test tests/e2e_send_faults.py is the short version.

    QOR_BIN=build/bin /usr/bin/python3 bench/send/send_kill_bench.py [messages]
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import kill_trials, smtp_sink  # noqa: E402


def main():
    messages = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    failures = []
    with tempfile.TemporaryDirectory(prefix="qskb.") as d, smtp_sink.SmtpSink(transcript=False) as sink:
        trials = kill_trials.KillTrials(d, sink, messages=messages)
        for phase in ("scan", "post"):
            start = time.monotonic()
            r = trials.run(phase, ["write", "fsync", "rename", "unlink"])
            print("%s: %d trials, %d kills, %d duplicates at the sent mark, %d failures, %.0f s"
                  % (phase, r.trials, r.kills, r.duplicates, len(r.failures), time.monotonic() - start))
            failures += r.failures
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
