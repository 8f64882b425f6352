#!/usr/bin/python3
"""The operator's side: the manual pages (lint clean, every switch, key and
exit code there), the install tree and the Debian package made from it
(installed into and removed from a scratch root), the example unit
(systemd-analyze verify), and qorsetup both ways (--dump written back gives
the same bytes; existing files are replaced only with --force, with backups)."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("QOR_BIN", os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
BUILD = os.path.dirname(os.path.abspath(BIN))
SOURCE = os.environ.get("QOR_SOURCE", os.path.join(os.path.dirname(__file__), ".."))
MAN = os.path.join(SOURCE, "docs", "man")
PAGES = ["qormon.1", "qorsetup.1", "qorsetup.5", "qormail.8", "qorserv.8"]
PROGRAMS = ["qormail", "qorserv", "qormon", "qorsetup"]
INSTALLED = sorted(["bin/" + p for p in PROGRAMS] +
                   ["share/man/man%s/%s" % (p[-1], p) for p in PAGES] +
                   ["lib/systemd/system/qorserv.service"])


def run(*args, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(list(args), timeout=300, **kw)


def files_under(root):
    out = []
    for d, _, names in os.walk(root):
        for n in names:
            out.append(os.path.relpath(os.path.join(d, n), root))
    return sorted(out)


def page(name):
    with open(os.path.join(MAN, name), encoding="utf-8") as f:
        return f.read()


def plain(roff):
    """The page's text without roff escapes, enough to look for words."""
    return roff.replace("\\-", "-").replace("\\e", "\\").replace("\\fR", "").replace("\\fP", "") \
        .replace("\\fI", "").replace("\\fB", "")


class ManualPages(unittest.TestCase):
    def test_lint_clean(self):
        for name in PAGES:
            path = os.path.join(MAN, name)
            r = run("mandoc", "-T", "lint", "-W", "style", path)
            self.assertEqual((r.returncode, r.stdout + r.stderr), (0, b""), name)
            r = run("groff", "-ww", "-z", "-man", path)
            self.assertEqual((r.returncode, r.stderr), (0, b""), name)
            r = run("man", "--warnings", "-l", path, env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual((r.returncode, r.stderr), (0, b""), name)

    def test_sections(self):
        want = ["NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES",
                "SEE ALSO"]
        for name in PAGES:
            got = re.findall(r"^\.SH (.+)$", page(name), re.M)
            got = [g.strip('"') for g in got]
            missing = [w for w in want if w not in got]
            self.assertEqual(missing, [], name)

    def test_every_switch_and_setting(self):
        qormail = plain(page("qormail.8"))
        help_text = run(os.path.join(BIN, "qormail"), "--help").stdout.decode("cp437")
        switches = re.findall(r"^\s+(-[A-Z])", help_text, re.M)
        self.assertEqual(len(switches), 12, help_text)
        for s in switches + ["QORMAIL_POP3_PASSWORD", "QORMAIL_FTN_DOMAIN", "QORBBS", "TEMP", "TZ",
                             "mailfwd.ctl", "runmail.lck", "email_in.qor", "emailout.qor", "email_in.uid"]:
            self.assertIn(s, qormail, "qormail(8) lacks " + s)

        qorserv = plain(page("qorserv.8"))
        for s in ["-IDENT", "-NEWS", "-TELNET", "-STAT", "-XM", "-NODNS", "-LOW", "/NORAW", "/SIMPLE",
                  "/PB", "/QB", "/ND", "SIGHUP", "SIGTERM", "QORSERV_SYSLOG"]:
            self.assertIn(s, qorserv, "qorserv(8) lacks " + s)
        # Every QORSERV_ variable the server reads is documented.
        used = set()
        for path in glob.glob(os.path.join(SOURCE, "server", "*.[ch]*")):
            if not path.endswith("_test.cpp"):
                with open(path, encoding="utf-8") as f:
                    used |= set(re.findall(r'"(QORSERV_[A-Z_]+)"', f.read()))
        self.assertTrue(used)
        for v in sorted(used):
            self.assertIn(v, qorserv, "qorserv(8) lacks " + v)

        # Every key qorsetup --dump writes is in qorsetup(5), under its section.
        root = tempfile.mkdtemp(prefix="qman.")
        self.addCleanup(shutil.rmtree, root, True)
        system = os.path.join(root, "bbs")
        write(root, "all.txt", FULL_SYSTEM.format(outside=os.path.join(root, "outside")))
        self.assertEqual(run(os.path.join(BIN, "qorsetup"), os.path.join(root, "all.txt"), system).returncode, 0)
        dump = run(os.path.join(BIN, "qorsetup"), "--dump", system).stdout.decode("cp437")
        five = plain(page("qorsetup.5"))
        sections = {}
        for header in re.findall(r"^\.SS \[(\S+)", five, re.M):
            body = five.split(".SS [" + header, 1)[1].split("\n.SS ", 1)[0]
            sections[header.rstrip("]")] = body
        kind = None
        for line in dump.splitlines():
            m = re.match(r"^\[(\S+)", line)
            if m:
                kind = m.group(1).rstrip("]")
                self.assertIn(kind, sections, "qorsetup(5) lacks [%s]" % kind)
                continue
            m = re.match(r"^([A-Za-z0-9]+)( \d)? = ", line)
            if m:
                key = m.group(1) + (" 0" if m.group(2) else "")
                self.assertIn(key, sections[kind], "qorsetup(5) lacks %s of [%s]" % (key, kind))
        # Its example is a description qorsetup takes.
        example = five.split(".SH EXAMPLES", 1)[1].split(".SH", 1)[0]
        example = "\n".join(l for l in plain(example).splitlines() if not l.startswith("."))
        write(root, "example.txt", example)
        r = run(os.path.join(BIN, "qorsetup"), os.path.join(root, "example.txt"), os.path.join(root, "ex"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_exit_codes_match_the_programs(self):
        # qorsetup's named codes and qormon's are the ones on their pages.
        cases = [("tools/qorsetup/SetupSection.h", r"kSetup\w+ = (\d+);", "qorsetup.1"),
                 ("monitor/MonitorProgram.h", r"kExit\w+ = (\d+);", "qormon.1")]
        for source, pattern, name in cases:
            with open(os.path.join(SOURCE, source), encoding="utf-8") as f:
                codes = set(re.findall(pattern, f.read()))
            status = page(name).split(".SH EXIT STATUS", 1)[1].split(".SH", 1)[0]
            listed = set(re.findall(r"^\.B (\d+)$", status, re.M))
            self.assertTrue(codes)
            self.assertLessEqual(codes, listed, name)


class InstallAndPackage(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qinst.")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_install_tree_with_destdir(self):
        stage = os.path.join(self.root, "stage")
        r = run("cmake", "--install", BUILD, "--prefix", "/opt/qor", env=dict(os.environ, DESTDIR=stage))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(files_under(os.path.join(stage, "opt", "qor")), INSTALLED)
        self.assertEqual(files_under(stage), ["opt/qor/" + f for f in INSTALLED], "installed outside the prefix")
        for p in PROGRAMS:
            self.assertTrue(os.access(os.path.join(stage, "opt/qor/bin", p), os.X_OK), p)
        with open(os.path.join(stage, "opt/qor/lib/systemd/system/qorserv.service")) as f:
            unit = f.read()
        self.assertIn("ExecStart=/opt/qor/bin/qorserv -IDENT -NEWS -TELNET\n", unit)
        for line in ["Restart=on-failure", "NoNewPrivileges=true", "ProtectSystem=strict",
                     "ReadWritePaths=/home/bbs", "WorkingDirectory=/home/bbs/system",
                     "ExecReload=/bin/kill -HUP $MAINPID"]:
            self.assertIn(line + "\n", unit)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "no systemd-analyze")
    def test_unit_passes_systemd_analyze_verify(self):
        prefix = os.path.join(self.root, "prefix")  # the unit's ExecStart must exist
        self.assertEqual(run("cmake", "--install", BUILD, "--prefix", prefix).returncode, 0)
        unit = os.path.join(prefix, "lib/systemd/system/qorserv.service")
        r = run("systemd-analyze", "--man=no", "verify", unit)
        self.assertEqual((r.returncode, r.stderr.decode()), (0, ""))

    def test_debian_package_installs_and_removes_cleanly(self):
        out = os.path.join(self.root, "pkg")
        r = run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BUILD, "CPackConfig.cmake"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        debs = glob.glob(os.path.join(out, "*.deb"))
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = debs[0]
        listing = run("dpkg-deb", "-c", deb).stdout.decode()
        files = sorted(re.sub(r"^\./usr/", "", l.split()[-1]) for l in listing.splitlines()
                       if not l.startswith("d"))
        self.assertEqual(files, INSTALLED)
        depends = run("dpkg-deb", "-f", deb, "Depends").stdout.decode().strip()
        names = [d.split()[0] for d in depends.split(", ")]
        for lib in ("libc6", "libstdc++6"):
            self.assertIn(lib, names, depends)
        # Every dependency is met here, versions included.
        for dep in depends.split(", "):
            m = re.match(r"(\S+)(?: \((\S+) (\S+)\))?$", dep)
            self.assertTrue(m, dep)
            have = run("dpkg-query", "-W", "-f", "${Version}", m.group(1)).stdout.decode()
            self.assertTrue(have, "%s is not installed" % m.group(1))
            if m.group(2):
                ok = run("dpkg", "--compare-versions", have, m.group(2), m.group(3)).returncode == 0
                self.assertTrue(ok, "%s %s does not meet %s" % (m.group(1), have, dep))
        # Into a scratch root and out again.
        target = os.path.join(self.root, "root")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
            os.makedirs(os.path.join(target, d))
        open(os.path.join(target, "var/lib/dpkg/status"), "w").close()
        dpkg = ["dpkg", "--root=" + target, "--log=/dev/null", "--force-script-chrootless",
                "--force-not-root", "--force-depends"]
        r = run(*dpkg, "-i", deb)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual([f for f in files_under(os.path.join(target, "usr"))], INSTALLED)
        r = run(*dpkg, "--purge", "qorsuite")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        left = [f for f in files_under(target) if not f.startswith("var/lib/dpkg/")]
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(os.path.join(target, "usr")), "directories left behind")


FULL_SYSTEM = """\
# Every section kind, with comments at the end of lines.
[config.ra]
SystemPath    = .              # the system directory itself
MsgBasePath   = msgbase
AttachPath    = attach
SemaphorePath = semaphore
FileBasePath  = filebase
Directory751  = {outside}/d751
SystemName    = "  The #1 BBS; really "   ; blanks and comment characters kept
OriginLine    = Somewhere, somehow
SysopName     = "Joe Sysop"
Location      = Localhost
MonitorPassword = secret
MultiLine     = yes
LogStyle      = 3
Address 0     = 2:280/1
Address 9     = 21:1/100.7
[config.qor]
UtilityLogFileName = logs/qorbbs.log
[area 3]
Name          = Local chat
Kind          = local
BasePath      = msgbase/chat
HandleSigned  = yes
ReadSecurity  = 10
WriteFlagsOn  = 4294967295
NewsGroup     = qor.chat
Published     = yes
OwnName       = yes
NewsAccess    = 2
[area 7]
Name          = Echo
Kind          = echomail
Format        = S
BasePath      = {outside}/echo/echo
Aka           = 9
Origin        = "An origin "
MinAge        = 18
SysopSecurity = 65535
FileArea      = 2
[area 2]
Name          = Hudson board
Kind          = 4
Format        = H
TearAndOrigin = yes
Privacy       = 1
[filearea 2]
Directory     = files/two
[user 0]
Name          = Joe Sysop
Password      = Secret
Security      = 255
Flags         = 12345
[user 1]
Name          = Night Owl
Handle        = owl
ForwardTo     = Joe Sysop
MsgsPosted    = 17
NoPasswordMarker = 5
[user 2]
Name          = Gone Away
Deleted       = yes
[newsserver]
MaxSessions   = 10
Port          = 1119
MailDomain    = bbs.example.org
SystemNameLogin = yes
CountPosts    = yes
ListNeedsLogin = yes
[telnet]
MaxSessions     = 250          # callers at once (0 to 250)
Port            = 2323         # TCP port (23 by default)
StartNode       = 4
WorkDirTemplate = nodes/node*N # each node's working directory
"""


def write(root, name, text):
    with open(os.path.join(root, name), "w", encoding="cp437") as f:
        f.write(text)


def tree(root):
    out = {}
    for rel in files_under(root):
        with open(os.path.join(root, rel), "rb") as f:
            out[rel] = f.read()
    return out


class SetupBothWays(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qdump.")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.setup = os.path.join(BIN, "qorsetup")

    def test_dump_written_back_gives_the_same_bytes(self):
        write(self.root, "full.txt", FULL_SYSTEM.format(outside=os.path.join(self.root, "outside")))
        system = os.path.join(self.root, "bbs")
        r = run(self.setup, os.path.join(self.root, "full.txt"), system)
        self.assertEqual(r.returncode, 0, r.stderr)
        original = tree(system)
        r = run(self.setup, "--dump", system)
        self.assertEqual(r.returncode, 0, r.stderr)
        dump = r.stdout.decode("cp437")
        self.assertIn('SystemName = "  The #1 BBS; really "\n', dump)
        self.assertIn("PasswordCrc = ", dump)
        self.assertNotIn("Secret", dump)
        write(self.root, "dump.txt", dump)
        # The system moved away; the description rebuilds it in the empty folder.
        os.rename(system, system + ".orig")
        r = run(self.setup, os.path.join(self.root, "dump.txt"), system)
        self.assertEqual(r.returncode, 0, r.stderr)
        rebuilt = tree(system)
        self.assertEqual(sorted(rebuilt), sorted(original))
        for name in original:
            self.assertEqual(rebuilt[name], original[name], name + " differs")
        # Elsewhere: the same description apart from the folder it names.
        other = os.path.join(self.root, "elsewhere")
        self.assertEqual(run(self.setup, os.path.join(self.root, "dump.txt"), other).returncode, 0)
        again = run(self.setup, "--dump", other).stdout.decode("cp437")
        self.assertEqual(again.split("\n", 1)[1], dump.split("\n", 1)[1])

    def test_existing_files_are_replaced_only_with_force(self):
        write(self.root, "one.txt", "[config.ra]\nSysopName = First\n")
        write(self.root, "two.txt", "[config.ra]\nSysopName = Second\n")
        system = os.path.join(self.root, "bbs")
        self.assertEqual(run(self.setup, os.path.join(self.root, "one.txt"), system).returncode, 0)
        first = tree(system)
        r = run(self.setup, os.path.join(self.root, "two.txt"), system)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn(b"--force", r.stderr)
        self.assertEqual(tree(system), first, "written although refused")
        for round_ in (1, 2):
            r = run(self.setup, "--force", os.path.join(self.root, "two.txt"), system)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"old file kept as", r.stderr)
        now = tree(system)
        self.assertIn(b"\x06Second", now["config.ra"])
        # The first backup holds the first run's file, the second the one before the last run.
        self.assertEqual(now["config.ra.bak"], first["config.ra"])
        self.assertIn(b"\x06Second", now["config.ra.bak.1"])

    def test_readme_descriptions_are_taken(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        blocks = re.findall(r"((?:^    .*\n|^\n)+)", readme, re.M)
        descriptions = [b for b in blocks if re.search(r"^    \[(config\.ra|telnet)\]", b, re.M)]
        self.assertEqual(len(descriptions), 2, "the README's [config.ra] and [telnet] examples")
        for i, block in enumerate(descriptions):
            text = "\n".join(l[4:] for l in block.splitlines())
            text = text.replace("build/bin/standin-node", os.path.join(BIN, "standin-node"))
            write(self.root, "readme%d.txt" % i, text)
            r = run(self.setup, os.path.join(self.root, "readme%d.txt" % i), os.path.join(self.root, "r%d" % i))
            self.assertEqual(r.returncode, 0, r.stderr)
        dump = run(self.setup, "--dump", os.path.join(self.root, "r1")).stdout.decode()
        self.assertIn("Port = 2323\n", dump)
        self.assertIn("WorkDirTemplate = nodes/node*N\n", dump)

    def test_usage_and_errors(self):
        cases = [(["--help"], 0), ([], 2), (["--bogus", "x"], 2), (["--dump", self.root], 2),
                 ([os.path.join(self.root, "missing.txt"), self.root], 2)]
        for args, want in cases:
            r = run(self.setup, *args)
            self.assertEqual(r.returncode, want, "%s: %s" % (args, r.stderr))
        write(self.root, "bad.txt", "[config.ra]\nSysopName = x\nLogStyle = 300  # too big\n")
        r = run(self.setup, os.path.join(self.root, "bad.txt"), os.path.join(self.root, "b"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"bad.txt:3:", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.root, "b", "config.ra")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
