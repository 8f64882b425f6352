#!/usr/bin/python3
"""Kill trials of the mail gateway (a long run, not part of CI): qormail is
killed with SIGKILL at a random moment of a collect (-R from a local dovecot
seeded with mail), of a toss (-T of a spool collected before) or of both in
one run (-R -T); then qormail runs to completion (-R -T) and every seeded mail
must be in the BBS's JAM area exactly once: nothing lost, nothing doubled.

    QOR_BIN=build/bin /usr/bin/python3 bench/killtrials/killtrials.py \
        [--trials 1000] [--mails 8] [--jobs 4] [--method mixed] [--seed N] [--verbose]

The moment is chosen in one of two ways, alternating with --method mixed
(the default): "time", a random delay within the usual length of the run;
"syscall", a random one of the run's writes, flushes, truncations, renames,
links and removals, where strace's fault injection delivers the SIGKILL
(strace -e inject=<call>:signal=KILL:when=N), so kills also land inside the
short stretches where files change.

Each trial has a fresh BBS (one JAM area, one user) and seeds its own mails,
each with a subject of its own; the area is read by the published JAM layout
through the index, as JAM readers find messages. A trial whose killed run
ended by itself before the kill still counts (its completion is checked all
the same) and is shown as "ended before the kill". The summary gives the
mails lost and doubled, in all and for each phase and way of killing, and how
often the base header's message count disagreed with the index afterwards
(shown, not counted as a failure). Its last line is "RESULT: ok" or "RESULT:
FAILED"; the exit code is 0 only when no mail was lost or doubled and every
completion run ended normally.
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs, dovecot, strace_kill  # noqa: E402

AREA = 5
PASSWORD = "secret"

# The phase that is killed, and the runs before it (completed) and after it.
KINDS = {
    "collect": {"before": None, "killed": ["-R"]},
    "toss": {"before": ["-R"], "killed": ["-T"]},
    "both": {"before": None, "killed": ["-R", "-T"]},
}


# Lines of the mails of one trial, in a random order: from a few lines to a few
# hundred kilobytes, so that kills land inside long writes too. Every trial has
# the same mix, so the calls of one run tell how many the next one makes.
MAIL_LINES = [3, 20, 200, 4000, 3, 20, 200, 1000]


def mail(trial, index, lines):
    """One message with a subject no other mail of the run has."""
    body = "".join("Trial %d mail %d line %d: some ordinary text to fill the message.\r\n"
                   % (trial, index, j) for j in range(lines))
    subject = "Kill trial %d mail %d" % (trial, index)
    return subject, ("From: Sender %d <sender%d@example.org>\r\n"
                     "To: Night Owl <night.owl@bbs.example>\r\n"
                     "Subject: %s\r\n"
                     "Message-ID: <t%d.m%d@killtrials.example>\r\n"
                     "Date: Tue, 22 Dec 2026 04:30:00 +0000\r\n\r\n"
                     % (index, index, subject, trial, index) + body).encode()


SEED_LOCK = threading.Lock()  # the server's seed() counts its file names


def seed(srv, user, messages):
    """Writes messages into the running server's mailbox, owned by the user
    dovecot runs as, so it can move and delete them."""
    with SEED_LOCK:
        before = set(os.listdir(srv.maildir(user)))
        srv.seed(user, messages)
        for name in set(os.listdir(srv.maildir(user))) - before:
            os.lchown(os.path.join(srv.maildir(user), name), srv.uid, srv.gid)


def clear_mailbox(srv, user):
    for sub in ("new", "cur"):
        d = srv.maildir(user, sub)
        for name in os.listdir(d):
            os.remove(os.path.join(d, name))


# The calls that change files (or send on the network); a syscall trial kills
# at a random one of them.
CHANGING_CALLS = ["write", "pwrite64", "fsync", "fdatasync", "ftruncate", "rename", "renameat2",
                  "unlink", "unlinkat", "linkat"]


def strace_counts(bbs, args):
    """Runs qormail with args to its end under strace and counts its calls
    of each kind of CHANGING_CALLS."""
    log = os.path.join(bbs.root, "strace.log")
    subprocess.run(strace_kill.trace_prefix(log, CHANGING_CALLS) + [os.path.join(collect_bbs.qor_bin(), "qormail")] + args,
                   cwd=bbs.work, env=bbs.env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    return {call: n for call, n in strace_kill.count_calls(log, CHANGING_CALLS).items() if n}


def spawn_killed_at_call(bbs, args, call, n):
    """qormail with args under strace, killed with SIGKILL as it enters its
    n-th call of that kind."""
    return subprocess.Popen(strace_kill.kill_prefix(call, n) + [os.path.join(collect_bbs.qor_bin(), "qormail")] + args,
                            cwd=bbs.work, env=bbs.env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def header_count_off(base):
    """Whether the JAM base header's ActiveMsgs (offset 12 of the .jhr) differs
    from the number of messages the index points to."""
    try:
        with open(base + ".jhr", "rb") as f:
            head = f.read(16)
        with open(base + ".jdx", "rb") as f:
            jdx = f.read()
    except OSError:
        return False
    if len(head) < 16:
        return True
    active, = struct.unpack_from("<I", head, 12)
    indexed = sum(1 for i in range(len(jdx) // 8)
                  if struct.unpack_from("<I", jdx, 8 * i + 4)[0] != 0xFFFFFFFF)
    return active != indexed


class Totals:
    def __init__(self):
        self.trials = {k: 0 for k in KINDS}
        self.methods = {"time": 0, "syscall": 0}
        self.cases = {}  # (kind, method) -> [trials, lost, doubled, header off]
        self.ended_before_kill = 0
        self.mails = 0
        self.lost = 0
        self.doubled = 0
        self.lost_trials = 0
        self.doubled_trials = 0
        self.left_on_server = 0
        self.failed_completions = 0
        self.unreadable_areas = 0
        self.header_off = 0
        self.spool_left = 0
        self.notes = []
        self.lock = threading.Lock()


def run_trial(trial, kind, user, calibrating, srv, delays, calls, rng, totals, args):
    root = tempfile.mkdtemp(prefix="qkt.")
    try:
        bbs = collect_bbs.Bbs(root, sysop="Sysop", areas={AREA: "Email"},
                              users=[("Night Owl", "", "")])
        host = "-H127.0.0.1:%d" % srv.port
        common = ["-A%d" % AREA, host, "-U%s@%s" % (user, PASSWORD)]
        sizes = [MAIL_LINES[i % len(MAIL_LINES)] for i in range(args.mails)]
        rng.shuffle(sizes)
        seeded = [mail(trial, i + 1, sizes[i]) for i in range(args.mails)]
        seed(srv, user, [m for _, m in seeded])
        plan = KINDS[kind]
        if plan["before"]:
            r = bbs.qormail(*(plan["before"] + common), timeout=600)
            if r.returncode != 0:
                totals.notes.append("trial %d: run before the kill ended with %d" % (trial, r.returncode))

        method = "time"
        if not calibrating and args.method != "time" and calls[kind]:
            method = "syscall" if args.method == "syscall" or trial % 2 else "time"
        if calibrating and not calls[kind]:
            # Counts of the calls a syscall trial picks from (this run is not killed).
            with totals.lock:
                calls[kind] = strace_counts(bbs, plan["killed"] + common)
            killed = False
        elif method == "syscall":
            with totals.lock:
                names = sorted(calls[kind])
                weights = [calls[kind][c] for c in names]
            call = rng.choices(names, weights)[0]
            n = rng.randint(1, calls[kind][call])
            proc = spawn_killed_at_call(bbs, plan["killed"] + common, call, n)
            proc.communicate(timeout=600)
            killed = proc.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL)
        else:
            # A random moment within the run's usual length.
            with totals.lock:
                usual = statistics.median(delays[kind]) if delays[kind] else 1.0
            proc = bbs.spawn_qormail(*(plan["killed"] + common))
            started = time.monotonic()
            if calibrating:
                proc.communicate(timeout=600)  # runs to its end and gives the usual length
                with totals.lock:
                    delays[kind].append(time.monotonic() - started)
                killed = False
            else:
                delay = rng.uniform(0, usual * 1.1)
                try:
                    proc.communicate(timeout=delay)
                    killed = False
                except subprocess.TimeoutExpired:
                    proc.send_signal(signal.SIGKILL)
                    proc.communicate(timeout=60)
                    killed = True
            if not killed and not calibrating and proc.returncode == 0:
                with totals.lock:
                    delays[kind].append(time.monotonic() - started)
        ended = not killed and not calibrating

        # Completion: whatever is left on the server and in the spool.
        r = bbs.qormail("-R", "-T", *common, timeout=600)
        unreadable = None
        try:
            subjects = [m["subject"] for m in collect_bbs.read_jam(bbs.base_path(AREA))]
        except (AssertionError, struct.error) as e:
            unreadable = str(e)
            subjects = []
        lost = [s for s, _ in seeded if subjects.count(s) == 0]
        doubled = sum(subjects.count(s) - 1 for s, _ in seeded if subjects.count(s) > 1)
        left = srv.messages(user)
        if left:
            clear_mailbox(srv, user)
        totals.lock.acquire()
        if r.returncode != 0:
            totals.failed_completions += 1
            totals.notes.append("trial %d (%s): completion ended with %d:\n%s"
                                % (trial, kind, r.returncode, r.stdout.decode("cp437")[-2000:]))
        if unreadable:
            totals.unreadable_areas += 1
            totals.notes.append("trial %d (%s): area unreadable: %s" % (trial, kind, unreadable))
        totals.ended_before_kill += ended
        totals.mails += len(seeded)
        totals.lost += len(lost)
        totals.doubled += doubled
        totals.lost_trials += bool(lost)
        totals.doubled_trials += bool(doubled)
        header_off = header_count_off(bbs.base_path(AREA))
        totals.header_off += header_off
        if not calibrating:
            case = totals.cases.setdefault((kind, method), [0, 0, 0, 0])
            for i, v in enumerate((1, len(lost), doubled, header_off)):
                case[i] += v
        if os.path.exists(os.path.join(bbs.work, "email_in.qor")):
            totals.spool_left += 1
        totals.left_on_server += len(left)
        if (lost or doubled) and len(totals.notes) < 40:
            totals.notes.append("trial %d (%s, %s, %s): lost %d, doubled %d; log tail:\n%s"
                                % (trial, kind, method, "killed" if killed else "ended before the kill",
                                   len(lost), doubled, bbs.log()[-1500:]))
        if args.verbose:
            print("trial %4d %-7s %-7s %-7s lost %d doubled %d" % (
                trial, kind, method, "killed" if killed else "ended", len(lost), doubled), flush=True)
        totals.trials[kind] += not calibrating
        totals.methods[method] += not calibrating
        totals.lock.release()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--trials", type=int, default=1000, help="kill trials (default 1000)")
    ap.add_argument("--mails", type=int, default=8, help="mails seeded per trial (default 8)")
    ap.add_argument("--seed", type=int, default=None, help="random seed (default: time)")
    ap.add_argument("--jobs", type=int, default=4,
                    help="trials run side by side, each with a mailbox of its own (default 4)")
    ap.add_argument("--method", choices=["mixed", "time", "syscall"], default="mixed",
                    help="how the moment of the kill is chosen (default mixed)")
    ap.add_argument("--verbose", action="store_true", help="one line per trial")
    args = ap.parse_args()
    seed_value = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed_value)
    print("kill trials: %d, %d mails each, seed %d" % (args.trials, args.mails, seed_value), flush=True)

    totals = Totals()
    delays = {k: [] for k in KINDS}
    calls = {k: {} for k in KINDS}
    kinds = list(KINDS)
    if args.method != "time" and shutil.which("strace") is None:
        print("strace not found: every kill is a timed one")
        args.method = "time"
    users = ["bbs%d" % i for i in range(1, args.jobs + 1)]
    started = time.monotonic()
    with dovecot.Pop3Server(users={u: PASSWORD for u in users}) as srv:
        srv.start()
        # Runs of each kind to their end give the usual lengths (and, under
        # strace, the calls to pick from).
        trial = 0
        for kind in kinds:
            for _ in range(2 if args.method == "time" else 3):
                trial += 1
                run_trial(trial, kind, users[0], True, srv, delays, calls, rng, totals, args)
        calibration_trials = trial
        next_trial = [trial]
        reported = [0]

        def worker(user, wrng):
            while True:
                with totals.lock:
                    if next_trial[0] - calibration_trials >= args.trials:
                        return
                    next_trial[0] += 1
                    trial = next_trial[0]
                run_trial(trial, kinds[(trial // 2) % len(kinds)], user, False, srv, delays, calls, wrng,
                          totals, args)
                with totals.lock:
                    done = sum(totals.trials.values())
                    if not args.verbose and done >= reported[0] + 100:
                        reported[0] = done
                        print("  %d trials, lost %d, doubled %d (%.0f s)"
                              % (done, totals.lost, totals.doubled, time.monotonic() - started), flush=True)

        threads = [threading.Thread(target=worker, args=(u, random.Random(rng.random()))) for u in users]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    for note in totals.notes[:40]:
        print("---", note)
    ok = totals.lost == 0 and totals.doubled == 0 and totals.failed_completions == 0 \
        and totals.unreadable_areas == 0
    print("== summary")
    print("trials:            %d (collect %d, toss %d, both %d; timed %d, at a call %d); "
          "%d ended before the kill"
          % (sum(totals.trials.values()), totals.trials["collect"], totals.trials["toss"],
             totals.trials["both"], totals.methods["time"], totals.methods["syscall"],
             totals.ended_before_kill))
    print("usual run lengths: " + ", ".join("%s %.2f s" % (k, statistics.median(v))
                                            for k, v in delays.items() if v))
    print("calls to kill at:  " + "; ".join("%s %s" % (k, ", ".join("%s %d" % c for c in sorted(v.items())))
                                            for k, v in calls.items() if v))
    print("mails seeded:      %d" % totals.mails)
    print("lost:              %d (in %d trials)" % (totals.lost, totals.lost_trials))
    print("doubled:           %d (in %d trials)" % (totals.doubled, totals.doubled_trials))
    for (kind, method), (n, lost, doubled, off) in sorted(totals.cases.items()):
        print("  %-7s %-7s trials %4d  lost %3d  doubled %3d  header off %3d"
              % (kind, "timed" if method == "time" else "at call", n, lost, doubled, off))
    print("left on server:    %d" % totals.left_on_server)
    print("failed completion: %d; unreadable areas: %d; spool left after completion: %d"
          % (totals.failed_completions, totals.unreadable_areas, totals.spool_left))
    print("base header count off by the index: %d" % totals.header_off)
    print("time:              %.0f s" % (time.monotonic() - started))
    print("RESULT: %s" % ("ok" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
