#!/usr/bin/python3
"""Kill sweep (not a test): qormail -T of two attachment mails into a JAM,
a Squish and a Hudson area, killed at every write, fsync, rename, unlink,
mkdir, openat, link and ftruncate in turn (strace), then run to its end.
Prints, for each format, trials, lost, doubled, extra copies and debris.

    QOR_BIN=build/bin /usr/bin/python3 bench/attachkill/attach_kill.py [J S H] [--limit N] [-v]
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import attach_sweep  # noqa: E402


def main():
    args = sys.argv[1:]
    limit = None
    if "--limit" in args:
        i = args.index("--limit")
        limit = int(args[i + 1])
        del args[i:i + 2]
    verbose = "-v" in args
    formats = [a for a in args if a in ("J", "S", "H")] or ["J", "S", "H"]
    root = tempfile.mkdtemp(prefix="qak.")
    failed = False
    try:
        for fmt in formats:
            counts, t = attach_sweep.sweep(os.path.join(root, fmt), fmt, limit)
            print("%s: %d trials (%s): lost %d, doubled %d, extra copies %d, debris %d"
                  % (fmt, t["trials"], ", ".join("%s %d" % kv for kv in counts.items()),
                     t["lost"], t["doubled"], t["extra"], t["debris"]), flush=True)
            if verbose:
                for c in t["cases"]:
                    print("   ", c)
            failed = failed or any(t[k] for k in ("lost", "doubled", "extra", "debris"))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("RESULT: %s" % ("FAILED" if failed else "ok"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
