#!/usr/bin/python3
"""Full and failing disks (not a test): qormail -R -T of five mails (one with
an attachment) from a scripted POP3 server, with ENOSPC and then EIO
injected at every write, fsync, fdatasync, rename and ftruncate in turn
(strace), then run again with the disk whole. Prints trials, silent runs,
lost, doubled and debris for each error (tests/peers/fault_sweep.py).

    QOR_BIN=build/bin /usr/bin/python3 bench/faultsweep/fault_sweep.py [ENOSPC EIO] [--limit N] [-v]
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import fault_sweep  # noqa: E402


def main():
    args = sys.argv[1:]
    limit = None
    if "--limit" in args:
        i = args.index("--limit")
        limit = int(args[i + 1])
        del args[i:i + 2]
    verbose = "-v" in args
    errors = [a for a in args if a in fault_sweep.ERRORS] or list(fault_sweep.ERRORS)
    root = tempfile.mkdtemp(prefix="qfs.")
    failed = False
    try:
        for error in errors:
            counts, t = fault_sweep.sweep(os.path.join(root, error), error, limit)
            print("%s: %d trials (%s): silent %d, lost %d, doubled %d, debris %d"
                  % (error, t["trials"], ", ".join("%s %d" % kv for kv in counts.items()),
                     t["silent"], t["lost"], t["doubled"], t["debris"]), flush=True)
            if verbose:
                for c in t["cases"]:
                    print("   ", c[:700])
            failed = failed or bool(t["cases"])
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("RESULT: %s" % ("FAILED" if failed else "ok"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
