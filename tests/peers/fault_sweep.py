"""A full or failing disk under qormail: a collect and toss (-R -T) of five
mails from a scripted POP3 server, one with an attachment, into a JAM area
with a file area; strace makes the N-th call of one kind fail with ENOSPC
or EIO (-e inject=CALL:error=ERR:when=N). Then the disk "has space again"
and a second -R -T runs. Each trial is judged:

  silent    the faulty run ended 0 without having done everything, or
            ended non-zero without naming the error ("No space left on
            device", "Input/output error") and a file on the console
  lost      a mail not in the area after the second run (or deleted on the
            server before it was stored), an attachment not listed
  doubled   a mail posted twice, an attachment listed twice
  debris    spool, journal or work files left after the second run; files
            in the area the database does not list

    s = fault_sweep.Sweep(workdir)
    counts = s.count_calls()
    verdict = s.trial("write", 7, "ENOSPC")
"""

import base64
import os
import re
import shutil
import subprocess

from peers import attach_sweep, collect_bbs, filebase, strace_kill
from peers.scripted_pop3 import Pop3, message

CALLS = ("write", "pwrite64", "fsync", "fdatasync", "rename", "renameat2", "ftruncate", "linkat")
ERRORS = {"ENOSPC": "No space left on device", "EIO": "Input/output error"}
ATTACHMENT = b"attachment data\r\n" * 500


def mails():
    out = [message("night.owl@bbs.example", "Mail %d" % i, body="Body of mail %d.\r\n" % i) for i in range(1, 5)]
    out.insert(2, (("From: Ann <ann@example.org>\r\nTo: night.owl@bbs.example\r\nSubject: Mail 5\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\nBody of mail 5.\r\n"
                    "--b\r\nContent-Transfer-Encoding: base64\r\n"
                    "Content-Disposition: attachment; filename=\"data.txt\"\r\n\r\n").encode()
                   + base64.encodebytes(ATTACHMENT).replace(b"\n", b"\r\n") + b"--b--\r\n"))
    return out


class Sweep(attach_sweep.Sweep):
    def __init__(self, workdir):
        super().__init__(workdir, "J")

    def run(self, root, port, prefix=()):
        cmd = list(prefix) + [os.path.join(self.bin, "qormail"), "-R", "-T", "-A%d" % attach_sweep.AREA,
                              "-H127.0.0.1:%d" % port, "-Ubbs@secret"]
        return subprocess.run(cmd, cwd=os.path.join(root, "work"), env=self.env(root), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)

    def fresh_collect(self):
        root = self.fresh()
        os.remove(os.path.join(root, "work", "email_in.qor"))
        return root, Pop3(mails())

    def count_calls(self):
        root, srv = self.fresh_collect()
        log = os.path.join(root, "strace.count")
        try:
            self.run(root, srv.port, strace_kill.trace_prefix(log, CALLS))
        finally:
            srv.close()
        counts = strace_kill.count_calls(log, CALLS)
        shutil.rmtree(root, ignore_errors=True)
        return counts

    def trial(self, call, n, error):
        root, srv = self.fresh_collect()
        v = {"silent": [], "lost": [], "doubled": [], "debris": []}
        try:
            inject = strace_kill.error_prefix(call, n, error)
            first = self.run(root, srv.port, inject)
            out = first.stdout.decode("cp437", "replace")
            blocks, _ = self.messages(root)
            stored = sum(1 for i in range(1, 6) if any("| Body of mail %d." % i in b for b in blocks))
            if first.returncode == 0 and (stored < 5 or srv.messages):
                v["silent"].append("ended 0 with %d of 5 stored, %d left on the server" % (stored, len(srv.messages)))
            if first.returncode != 0 and ERRORS[error] not in out:
                v["silent"].append("ended %d without naming the error: %r" % (first.returncode, out[-300:]))
            # Deleted on the server but not in the spool or the area: lost for good.
            spooled = collect_bbs.read_spool(os.path.join(root, "work", "email_in.qor")) or []
            kept = " ".join(e["text"].decode("cp437", "replace") for e in spooled)
            left = b" ".join(srv.messages).decode("cp437", "replace")
            for i in range(1, 6):
                mark = "Mail %d" % i
                if (not any("| Body of mail %d." % i in b for b in blocks) and mark not in kept and mark not in left):
                    v["lost"].append("%s deleted on the server before it was stored" % mark)
            lock = os.path.join(root, "bbs", "sem", "runmail.lck")
            if os.path.exists(lock):
                os.remove(lock)
            second = self.run(root, srv.port)
            if second.returncode != 0:
                v["lost"].append("second run ended %d: %s" % (second.returncode,
                                                              second.stdout.decode("cp437", "replace")[-300:]))
        finally:
            srv.close()
        blocks, _ = self.messages(root)
        for i in range(1, 6):
            copies = sum(1 for b in blocks if "| Body of mail %d." % i in b)
            if copies == 0:
                v["lost"].append("Mail %d" % i)
            elif copies > 1:
                v["doubled"].append("Mail %d posted %d times" % (i, copies))
        bbs = os.path.join(root, "bbs")
        entries, (hdr, idx, _txt) = filebase.read_fdb(os.path.join(bbs, "fdb"), 1)
        if hdr % 194 or idx != hdr // 194 * 41:
            v["lost"].append("file database damaged (%d, %d)" % (hdr, idx))
        listed = []
        for e in entries:
            path = os.path.join(bbs, "files", e["long_name"] or e["name"])
            if os.path.exists(path) and open(path, "rb").read() == ATTACHMENT:
                listed.append(e["name"])
        if not listed:
            v["lost"].append("attachment not listed")
        elif len(listed) > 1:
            v["doubled"].append("attachment listed %d times" % len(listed))
        names = {e["long_name"] or e["name"] for e in entries}
        for name in sorted(set(os.listdir(os.path.join(bbs, "files"))) - names):
            v["debris"].append("files/" + name)
        for d in ("temp",):
            for name in os.listdir(os.path.join(bbs, d)):
                v["debris"].append("%s/%s" % (d, name))
        for name in os.listdir(os.path.join(root, "work")):
            if name != "uidl.qor" and not name.startswith("collected"):
                v["debris"].append("work/" + name)
        shutil.rmtree(root, ignore_errors=True)
        return v


def sweep(workdir, error, limit=None, calls=CALLS):
    s = Sweep(workdir)
    counts = s.count_calls()
    totals = {"trials": 0, "silent": 0, "lost": 0, "doubled": 0, "debris": 0, "cases": []}
    for call in calls:
        total = counts.get(call, 0)
        for n in strace_kill.sample_points(total, limit):
            v = s.trial(call, n, error)
            totals["trials"] += 1
            bad = False
            for k in ("silent", "lost", "doubled", "debris"):
                if v[k]:
                    totals[k] += 1
                    bad = True
            if bad:
                totals["cases"].append("%s #%d of %d: %s" % (call, n, total, {k: x for k, x in v.items() if x}))
    return counts, totals


SEND_CALLS = ("write", "fsync", "rename", "renameat2", "ftruncate")


def send_sweep(workdir, sink, error, limit=None, calls=SEND_CALLS):
    """The scan (-S) and the post (-P) of three BBS messages with error
    injected at each call in turn, each followed by a whole -S -P: the
    judgement of kill_trials (every message at the sink once, except the one
    resend no SMTP client can avoid; all marked sent; no spool left), plus
    "silent" for a failed run that ended 0 or did not name the error."""
    from peers import kill_trials
    trials = kill_trials.KillTrials(workdir, sink, messages=3)
    totals = {"trials": 0, "silent": 0, "failed": 0, "resent": 0, "cases": []}
    post = ["-P", "-I127.0.0.1:%d" % sink.port, "-Ebbs.example"]
    scan = ["-S", "-C%d" % kill_trials.AREA]
    binary = os.path.join(collect_bbs.qor_bin(), "qormail")
    for phase in ("scan", "post"):
        for call in calls:
            n = 1
            while limit is None or n <= limit:
                root, bbs, tag = trials._fresh()
                if phase == "post":
                    assert trials._qormail(bbs, scan) == 0
                inject = strace_kill.error_prefix(call, n, error, log=os.path.join(root, "strace.log"))
                r = subprocess.run(inject + [binary] + (post if phase == "post" else scan), cwd=bbs.work,
                                   env=bbs.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=300)
                out = r.stdout.decode("cp437", "replace")
                injected = "INJECTED" in open(os.path.join(root, "strace.log"), errors="replace").read()
                totals["trials"] += 1
                what = "%s %s #%d" % (phase, call, n)
                if injected:
                    done = kill_trials.Result()
                    if phase == "scan":
                        # the scan alone is done when every message is spooled and marked
                        spooled = len(collect_bbs.read_spool(os.path.join(bbs.work, "emailout.qor")) or [])
                        complete = spooled == 3
                    else:
                        trials._check(done, bbs, tag, what, 0, False)
                        complete = not done.failures
                    if r.returncode == 0 and not complete:
                        totals["silent"] += 1
                        totals["cases"].append("%s: ended 0 unfinished: %r" % (what, out[-300:]))
                    elif r.returncode != 0 and ERRORS[error] not in out:
                        totals["silent"] += 1
                        totals["cases"].append("%s: ended %d without naming the error: %r"
                                               % (what, r.returncode, out[-300:]))
                res = kill_trials.Result()
                finish = trials._qormail(bbs, scan + post)
                marked = kill_trials.KillTrials._killed_at_sent_mark(os.path.join(root, "strace.log"))
                trials._check(res, bbs, tag, what, finish, marked)
                totals["resent"] += res.duplicates
                if res.failures:
                    totals["failed"] += 1
                    totals["cases"].extend(res.failures)
                shutil.rmtree(root, ignore_errors=True)
                if not injected:
                    break
                n += 1
    return totals
