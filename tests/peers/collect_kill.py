"""Crash trials of qormail -R -T against a local dovecot: one BBS and one
server per Worker; a trial kills a run (at a random moment, or through
strace at the N-th call of a kind), lets a normal run finish the work and
reports the messages then doubled or lost in the BBS area.

    w = collect_kill.Worker(20, seed=1)
    total, first = w.calibrate()
    phase, doubled, lost = w.inject_trial("fsync", 1)
    results = collect_kill.run_trials([w], [("random", None), ("write", 3)], total, first)
    w.close()
"""

import os
import random
import signal
import shutil
import subprocess
import tempfile
import threading
import time

from peers import collect_bbs, dovecot, strace_kill

INJECTED = ("write", "fsync", "renameat2", "ftruncate", "unlink", "unlinkat")


def mail(i, rnd):
    # Some messages go to a rule copy and a bounce, so that a message makes
    # more than one spool entry now and then.
    to = "night.owl@bbs.example" if i % 5 else "Stranger <nobody.here@bbs.example>"
    body = "".join("Line %d of message %d.\r\n" % (j, i) for j in range(rnd.randint(3, 60)))
    return ("From: Sender %d <s%d@example.org>\r\nTo: %s\r\nSubject: Trial %03d\r\n"
            "Date: Tue, 22 Dec 2026 04:30:00 +0000\r\n\r\n%s" % (i, i, to, i, body)).encode()


class Worker:
    """One BBS and one dovecot; runs trials one after another."""

    def __init__(self, count, seed):
        self.root = tempfile.mkdtemp(prefix="qck.")
        self.count = count
        self.rnd = random.Random(seed)
        self.bbs = collect_bbs.Bbs(self.root, sysop="Sysop Sam", areas={5: "Email"},
                                   users=[("Night Owl", "", ""), ("Sysop Sam", "", "")])
        self.srv = dovecot.Pop3Server(users={"bbs": "secret"}).start()
        self.host = "-H127.0.0.1:%d" % self.srv.port
        self.mailbox = [mail(i, self.rnd) for i in range(1, count + 1)]
        self.want = sorted("Trial %03d" % i for i in range(1, count + 1))

    def reset(self):
        for name in os.listdir(self.bbs.work):
            os.remove(os.path.join(self.bbs.work, name))
        for name in os.listdir(self.bbs.msgbase):
            if name.startswith("area"):
                os.remove(os.path.join(self.bbs.msgbase, name))
        lock = os.path.join(self.bbs.system, "runmail.lck")
        if os.path.exists(lock):
            os.remove(lock)
        for sub in ("new", "cur"):
            d = self.srv.maildir("bbs", sub)
            for name in os.listdir(d):
                os.remove(os.path.join(d, name))
        self.srv.seed("bbs", self.mailbox)
        self.srv._chown_tree()

    def command(self, prefix=()):
        return list(prefix) + [os.path.join(collect_bbs.qor_bin(), "qormail"), "-R", "-T", "-A5",
                               self.host, "-Ubbs@secret"]

    def spawn(self, prefix=()):
        return subprocess.Popen(self.command(prefix), cwd=self.bbs.work, env=self.bbs.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def finish_and_check(self):
        """The run after the kill; returns (doubled, lost) subjects."""
        lock = os.path.join(self.bbs.system, "runmail.lck")
        if os.path.exists(lock):
            os.remove(lock)  # a killed copy cannot remove it
        r = self.bbs.qormail("-R", "-T", "-A5", self.host, "-Ubbs@secret", timeout=600)
        got = [m["subject"] for m in collect_bbs.read_jam(self.bbs.base_path(5))]
        got = [s for s in got if s.startswith("Trial ")]
        doubled = sorted(set(s for s in got if got.count(s) > 1))
        lost = sorted(set(self.want) - set(got))
        left = len(self.srv.messages("bbs"))
        if r.returncode != 0 or left:
            lost.append("(run after the kill: exit %d, %d left on the server)" % (r.returncode, left))
        return doubled, lost

    def calibrate(self):
        self.reset()
        start = time.monotonic()
        p = self.spawn()
        spool = os.path.join(self.bbs.work, "email_in.qor")
        first = None
        while p.poll() is None:
            if first is None and os.path.exists(spool):
                first = time.monotonic() - start
            time.sleep(0.002)
        total = time.monotonic() - start
        return total, first if first is not None else total * 0.8

    def random_trial(self, total, first):
        self.reset()
        spool = os.path.join(self.bbs.work, "email_in.qor")
        start = time.monotonic()
        p = self.spawn()
        if self.rnd.random() < 0.25:
            moment, phase = self.rnd.uniform(0, total), "anywhere"
            while p.poll() is None and time.monotonic() - start < moment:
                time.sleep(0.001)
        else:
            phase = "spooling/tossing"
            while p.poll() is None and not os.path.exists(spool) and time.monotonic() - start < total * 3:
                time.sleep(0.0005)
            delay = self.rnd.uniform(0, max(total - first, 0.05))
            end = time.monotonic() + delay
            while p.poll() is None and time.monotonic() < end:
                time.sleep(0.0005)
        killed = p.poll() is None
        if killed:
            p.send_signal(signal.SIGKILL)
        p.wait()
        return (phase if killed else "ended before the kill",) + self.finish_and_check()

    def count_calls(self, call):
        self.reset()
        out = os.path.join(self.root, "strace.out")
        self.spawn(strace_kill.trace_prefix(out, [call])).wait()
        return strace_kill.count_calls(out, [call])[call]

    def inject_trial(self, call, n):
        self.reset()
        self.spawn(strace_kill.kill_prefix(call, n)).wait()
        return ("%s #%d" % (call, n),) + self.finish_and_check()

    def close(self):
        self.srv.close()
        shutil.rmtree(self.root, ignore_errors=True)




def run_trials(workers, jobs, total, first, on_result=None):
    """Runs the jobs, (call, n) pairs with call "random" for a random kill,
    on the workers in parallel; the trials' results in the order they ended.
    on_result, when given, sees each result as it comes."""
    jobs, results, lock = list(jobs), [], threading.Lock()

    def run(w):
        while True:
            with lock:
                if not jobs:
                    return
                call, n = jobs.pop(0)
            r = w.random_trial(total, first) if call == "random" else w.inject_trial(call, n)
            with lock:
                results.append(r)
                if on_result:
                    on_result(r)

    threads = [threading.Thread(target=run, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results
