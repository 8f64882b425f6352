"""A kill sweep over a toss of mails with attachments: qormail -T of a spool
of two attachment mails (three files) into one JAM, Squish or Hudson area
with a file area is killed (strace fault injection, SIGKILL) at the N-th
call of one kind, then run again to its end. Each trial is then judged:

  lost      a mail not in its area, or an attachment not listed in the file
            database with its content
  doubled   a mail posted twice, or one attachment listed twice
  extra     files in the file area that the database does not list, and
            files in an attachment directory no message names
  debris    what a killed run left behind: work directories in TEMP, empty
            or unnamed attachment directories, the spool, journals

    sweep = attach_sweep.Sweep(workdir, "H")
    counts = sweep.count_calls()                 # {"write": 80, ...}
    verdict = sweep.trial("fsync", 3)            # {"lost": [...], ...}
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess

from peers import collect_bbs, strace_kill

CALLS = ("write", "pwrite64", "fsync", "fdatasync", "rename", "renameat2", "unlink", "mkdir", "rmdir",
         "openat", "link", "linkat", "ftruncate")
AREA = 7

SYSTEM = """
[config.ra]
SystemPath = .
MsgBasePath = msgbase
FileBasePath = fdb
AttachPath = attach
SemaphorePath = sem
SysopName = "Sysop Sam"
Address 0 = 2:280/5
[config.qor]
UtilityLogFileName = {root}/bbs/qorbbs.log
[area 7]
Name = Email
Format = {format}
BasePath = msgbase/email
FileArea = 1
[filearea 1]
Directory = files
[user 0]
Name = Night Owl
[user 1]
Name = Sysop Sam
"""


def mail(marker, files):
    out = ("From: Ann <ann@example.org>\r\nTo: night.owl@bbs.example\r\nSubject: %s\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\n%s\r\n" % (marker, marker)).encode()
    for name, data in files:
        out += (b"--b\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\""
                + name.encode() + b"\"\r\n\r\n" + base64.encodebytes(data).replace(b"\n", b"\r\n"))
    return out + b"--b--\r\n"


FILES_A = [("report.txt", b"first report\r\n" * 3000), ("a long second name.txt", b"second\r\n" * 50)]
FILES_B = [("report.txt", b"another report\r\n" * 20)]
MAILS = [("Mail A", FILES_A), ("Mail B", FILES_B)]


def spool():
    return b"".join(collect_bbs.spool_entry("night owl", AREA, i + 1, mail(marker, files))
                    for i, (marker, files) in enumerate(MAILS))


def digest(data):
    return hashlib.sha256(data).hexdigest()


class Sweep:
    def __init__(self, workdir, fmt):
        self.workdir = workdir
        self.fmt = fmt
        self.bin = collect_bbs.qor_bin()
        self.serial = 0

    def fresh(self):
        self.serial += 1
        root = os.path.join(self.workdir, "%s%d" % (self.fmt, self.serial))
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        desc = os.path.join(root, "system.txt")
        with open(desc, "w") as f:
            f.write(SYSTEM.replace("{root}", root).replace("{format}", self.fmt))
        bbs = os.path.join(root, "bbs")
        r = subprocess.run([os.path.join(self.bin, "qorsetup"), desc, bbs], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        assert r.returncode == 0, r.stdout.decode(errors="replace")
        for d in ("sem", "temp", "attach", "files", "work"):
            os.makedirs(os.path.join(bbs if d != "work" else root, d), exist_ok=True)
        with open(os.path.join(root, "work", "email_in.qor"), "wb") as f:
            f.write(spool())
        return root

    def env(self, root):
        return dict(os.environ, QORBBS=os.path.join(root, "bbs"), TZ="UTC", TEMP=os.path.join(root, "bbs", "temp"))

    def qormail(self, root, prefix=()):
        cmd = list(prefix) + [os.path.join(self.bin, "qormail"), "-T"]
        return subprocess.run(cmd, cwd=os.path.join(root, "work"), env=self.env(root), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)

    def count_calls(self):
        root = self.fresh()
        log = os.path.join(root, "strace.count")
        self.qormail(root, strace_kill.trace_prefix(log, CALLS))
        counts = strace_kill.count_calls(log, CALLS)
        shutil.rmtree(root, ignore_errors=True)
        return counts

    def messages(self, root):
        bbs = os.path.join(root, "bbs")
        if self.fmt == "H":
            typed = "H%03d%s/" % (AREA, os.path.join(bbs, "msgbase"))
        else:
            typed = self.fmt + os.path.join(bbs, "msgbase", "email")
        r = subprocess.run([os.path.join(self.bin, "jamdump"), "-t", typed], env=self.env(root),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        out = r.stdout.decode("cp437")
        return re.findall(r"^message \d+\n(?:.*\n)*?end$", out, re.M), out

    def judge(self, root):
        """{kind: [what]} of a finished trial."""
        from peers import filebase
        bbs = os.path.join(root, "bbs")
        v = {"lost": [], "doubled": [], "extra": [], "debris": []}
        blocks, _ = self.messages(root)
        subjects = {}
        for marker, _files in MAILS:
            mine = [b for b in blocks if "| " + marker in b]
            if not mine:
                v["lost"].append(marker)
            elif len(mine) > 1:
                v["doubled"].append("%s posted %d times" % (marker, len(mine)))
            if mine:
                subjects[marker] = re.search(r"^subject: (.*)$", mine[0], re.M).group(1)
        entries, (hdr, idx, _txt) = filebase.read_fdb(os.path.join(bbs, "fdb"), 1)
        if hdr % 194 or idx != hdr // 194 * 41 or not all(e["index_ok"] for e in entries):
            v["lost"].append("file database damaged (%d, %d)" % (hdr, idx))
        area = os.path.join(bbs, "files")
        listed = {}
        names = set()
        for e in entries:
            name = e["long_name"] or e["name"]
            names.add(name)
            path = os.path.join(area, name)
            if not os.path.exists(path) or os.path.getsize(path) != e["size"]:
                v["lost"].append("%s listed but missing or short" % name)
                continue
            with open(path, "rb") as f:
                listed.setdefault(digest(f.read()), []).append(name)
        for marker, files in MAILS:
            for name, data in files:
                got = listed.get(digest(data), [])
                if not got:
                    v["lost"].append("%s of %s not listed" % (name, marker))
                elif len(got) > 1:
                    v["doubled"].append("%s of %s listed as %s" % (name, marker, got))
        for name in sorted(set(os.listdir(area)) - names):
            v["extra"].append("files/" + name)
        attach = os.path.join(bbs, "attach")
        named = {s.replace("\\", "/").rstrip("/").split("/")[-1] for s in subjects.values()}
        for d in sorted(os.listdir(attach)):
            inside = os.listdir(os.path.join(attach, d))
            if d not in named:
                (v["extra"] if inside else v["debris"]).append("attach/%s %s" % (d, inside))
        for marker, files in MAILS:
            s = subjects.get(marker, "")
            d = s.replace("\\", "/").rstrip("/").split("/")[-1]
            if marker in subjects and d:
                have = sorted(os.listdir(os.path.join(attach, d))) if os.path.isdir(os.path.join(attach, d)) else []
                if len(have) != len(files):
                    v["lost"].append("%s: attachment directory holds %s" % (marker, have))
        for d in ("temp", "sem"):
            for name in os.listdir(os.path.join(bbs, d)):
                if name != "runmail.lck":
                    v["debris"].append("%s/%s" % (d, name))
        for name in os.listdir(os.path.join(root, "work")):
            v["debris"].append("work/" + name)
        # Temporary files of a base or database creation.
        for d in ("msgbase", "fdb/hdr", "fdb/idx", "fdb/txt"):
            for name in os.listdir(os.path.join(bbs, d)):
                if re.search(r"\.\w+\.\w{6}$", name) or name.endswith(".$$$"):
                    v["debris"].append("%s/%s" % (d, name))
        return v

    def trial(self, call, n):
        """Kills a toss at call #n, runs it again to its end; the verdict
        (with "rerun" set when the second run failed)."""
        root = self.fresh()
        self.qormail(root, strace_kill.kill_prefix(call, n))
        lock = os.path.join(root, "bbs", "sem", "runmail.lck")
        if os.path.exists(lock):
            os.remove(lock)  # a killed run leaves its semaphore
        second = self.qormail(root)
        v = self.judge(root)
        if second.returncode != 0:
            v["lost"].append("rerun ended %d: %s" % (second.returncode, second.stdout.decode("cp437")[-300:]))
        shutil.rmtree(root, ignore_errors=True)
        return v


def sweep(workdir, fmt, limit=None, calls=CALLS, report=print):
    """Runs the sweep (every call of each kind, or `limit` points per kind
    spread evenly); {"trials", "lost", "doubled", "extra", "debris", "cases"}."""
    s = Sweep(workdir, fmt)
    counts = s.count_calls()
    totals = {"trials": 0, "lost": 0, "doubled": 0, "extra": 0, "debris": 0, "cases": []}
    for call in calls:
        total = counts.get(call, 0)
        for n in strace_kill.sample_points(total, limit):
            v = s.trial(call, n)
            totals["trials"] += 1
            bad = False
            for k in ("lost", "doubled", "extra", "debris"):
                if v[k]:
                    totals[k] += len(v[k])
                    bad = True
            if bad:
                totals["cases"].append("%s #%d of %d: %s" % (call, n, total,
                                       {k: x for k, x in v.items() if x}))
    return counts, totals
