"""Kill trials for the sending side of qormail: a run of -S (scan) or -P
(post) is killed by strace's fault injection at the N-th call of one system
call (write, fsync, rename, unlink ...), for N = 1, 2, ... until the run
gets through; after each kill a normal run (-S -P) finishes the job, and
the SMTP sink must then hold every message exactly once, every message in
the base must be marked sent, and the outgoing spool must be gone.

One exception is allowed and counted: a post killed at the write that marks
an entry sent, right after the server took the message, sends that one
message again on the next run. No SMTP client can close that window (the
server has the message, the client has not yet noted it); the next run then
delivers it a second time rather than losing it.

    trials = kill_trials.KillTrials(workdir, sink, messages=3)
    result = trials.run("scan", ["write", "fsync", "rename", "unlink"], stride=1)
    result.trials, result.duplicates, result.failures
"""

import os
import re
import shutil
import subprocess

from peers import collect_bbs, send_bbs, strace_kill

AREA = 5


class Result:
    def __init__(self):
        self.trials = 0
        self.kills = 0
        self.duplicates = 0
        self.failures = []


class KillTrials:
    def __init__(self, workdir, sink, messages=3):
        self.workdir = workdir
        self.sink = sink
        self.messages = messages
        self.serial = 0

    def _fresh(self):
        self.serial += 1
        root = os.path.join(self.workdir, "t%d" % self.serial)
        shutil.rmtree(root, ignore_errors=True)
        bbs = collect_bbs.Bbs(root, sysop="Sysop Sam", areas={AREA: "Email"})
        tag = b"trial %d" % self.serial
        send_bbs.write(bbs, AREA, b"Night Owl", b"friend@example.org", tag, b"Line\n.\nEnd\n",
                       count=self.messages)
        return root, bbs, tag.decode()

    def _qormail(self, bbs, args, inject=None, trace_log=None):
        cmd = [os.path.join(collect_bbs.qor_bin(), "qormail")] + args
        if inject:
            syscall, when = inject
            cmd = strace_kill.kill_prefix(syscall, when, trace_log) + cmd
        return subprocess.run(cmd, cwd=bbs.work, env=bbs.env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300).returncode

    @staticmethod
    def _killed_at_sent_mark(trace_log):
        """Whether the injected call was a write of one 521-byte spool record."""
        try:
            with open(trace_log, errors="replace") as f:
                lines = [l for l in f if "INJECTED" in l or "= ?" in l]
        except OSError:
            return False
        return bool(lines) and re.search(r"^\d*\s*write\(\d+, .*, 521\)", lines[-1]) is not None

    def _received(self, tag):
        return [m for m in self.sink.messages() if ("Subject: " + tag + " #").encode() in m["data"]]

    def run(self, phase, syscalls, stride=1, max_points=None):
        res = Result()
        post = ["-P", "-I127.0.0.1:%d" % self.sink.port, "-Ebbs.example"]
        scan = ["-S", "-C%d" % AREA]
        for syscall in syscalls:
            when = 1
            while max_points is None or when <= max_points:
                root, bbs, tag = self._fresh()
                trace_log = os.path.join(root, "strace.log")
                if phase == "post":
                    assert self._qormail(bbs, scan) == 0
                    rc = self._qormail(bbs, post, (syscall, when), trace_log)
                else:
                    rc = self._qormail(bbs, scan, (syscall, when), trace_log)
                res.trials += 1
                killed = rc == -9 or rc == 137
                if killed:
                    res.kills += 1
                marked = killed and self._killed_at_sent_mark(trace_log)
                # A killed run leaves its lock semaphore; the operator (or the
                # stale-lock check) removes it before the next run.
                lock = os.path.join(bbs.system, "runmail.lck")
                if killed and os.path.exists(lock):
                    os.unlink(lock)
                finish = self._qormail(bbs, scan + post)
                self._check(res, bbs, tag, "%s %s when=%d" % (phase, syscall, when), finish, marked)
                shutil.rmtree(root, ignore_errors=True)
                if not killed:
                    break  # the run got through: every call of this kind was tried
                when += stride
        return res

    def _check(self, res, bbs, tag, what, finish, marked):
        got = self.sink.wait_for(0, timeout=0)
        got = self._received(tag)
        subjects = sorted(re.search(rb"Subject: (.*?)\r\n", m["data"]).group(1).decode() for m in got)
        want = sorted("%s #%d" % (tag, i) for i in range(1, self.messages + 1))
        missing = sorted(set(want) - set(subjects))
        doubled = sorted(s for s in set(subjects) if subjects.count(s) > 1)
        problems = []
        if finish != 0:
            problems.append("finishing run ended with %d" % finish)
        if missing:
            problems.append("lost: %s" % missing)
        if doubled:
            if marked and len(doubled) == 1 and subjects.count(doubled[0]) == 2:
                res.duplicates += 1
            else:
                problems.append("sent twice: %s" % doubled)
        if send_bbs.outgoing(bbs) is not None:
            problems.append("emailout.qor left: %r" % send_bbs.outgoing(bbs))
        if os.path.exists(os.path.join(bbs.work, "$$QOR$$.OUT")):
            problems.append("purge work file left")
        code, dump = bbs.jamdump(AREA)
        flags = re.findall(r"^flags: (.*)$", dump, re.M)
        if len(flags) != self.messages or any("sent" not in f.split() for f in flags):
            problems.append("base flags %r" % flags)
        if problems:
            res.failures.append("%s: %s" % (what, "; ".join(problems)))
