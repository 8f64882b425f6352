"""A BBS for the news server tests, written by qorsetup: published areas
of every access kind, users with passwords, and qorserv -NEWS run headless
on a free high port in the system directory (allow lists, character maps
and temporary files live there).

    bbs = news_bbs.NewsBbs(tmpdir)
    bbs.write(1, "Night Owl", "All", "Hello", "text\\n")
    with bbs.server() as srv:
        n = nntplib.NNTP("127.0.0.1", bbs.port, readermode=True)
"""

import contextlib
import nntplib
import os
import subprocess
import tempfile
import unittest

from peers.collect_bbs import qor_bin
from peers.qorserv import free_port, running

# Area number: (name, newsgroup, extra keys of the [area] section)
AREAS = {
    1: ("General", "qor.general", ["NewsAccess = 1"]),
    2: ("Closed", "qor.closed", ["NewsAccess = 3", "ReadSecurity = 100", "WriteSecurity = 100"]),
    3: ("Private mail", "qor.private", ["NewsAccess = 2", "Privacy = 1"]),
    4: ("Hidden", "qor.hidden", ["NewsAccess = 1", "Published = no"]),
    5: ("Fresh", "qor.fresh", ["NewsAccess = 2"]),
    6: ("Readonly", "qor.readonly", ["NewsAccess = 0"]),
    7: ("Allowed", "qor.allowed", ["NewsAccess = 2"]),
    8: ("Mature", "qor.mature", ["NewsAccess = 1", "MinAge = 18"]),
}

# (name, handle, password, security)
USERS = [("Sysop Sam", "Sam", "secret", 10000), ("Night Owl", "Owl", "owl", 100), ("Low User", "", "low", 10),
         ("Open Door", "", None, 10)]


class NewsBbs:
    def __init__(self, root, list_needs_login=False, system_name_login=False, max_sessions=250, areas=None):
        self.root = root
        self.system = os.path.join(root, "bbs")
        self.port = free_port()
        self.log_file = os.path.join(self.system, "logs", "system.log")
        lines = ["[config.ra]", "SystemPath = .", "MsgBasePath = msgbase", "SystemName = Test BBS",
                 "Address 0 = 2:280/5", "[config.qor]", "UtilityLogFileName = logs/system.log",
                 "[newsserver]", "Port = %d" % self.port, "MaxSessions = %d" % max_sessions,
                 "MailDomain = bbs.example", "OverviewCounts = yes", "CountPosts = yes",
                 "ListNeedsLogin = %s" % ("yes" if list_needs_login else "no"),
                 "SystemNameLogin = %s" % ("yes" if system_name_login else "no")]
        for num, (name, group, extra) in sorted((areas or AREAS).items()):
            lines += ["[area %d]" % num, "Name = " + name, "BasePath = msgbase/area%d" % num,
                      "NewsGroup = " + group, "Published = yes", "SysopSecurity = 5000"] + extra
        for i, (name, handle, password, security) in enumerate(USERS):
            lines += ["[user %d]" % i, "Name = " + name, "Security = %d" % security]
            if handle:
                lines.append("Handle = " + handle)
            if password is not None:
                lines.append("Password = " + password)
        description = os.path.join(root, "system.txt")
        with open(description, "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([os.path.join(qor_bin(), "qorsetup"), description, self.system], check=True,
                       capture_output=True)
        with open(os.path.join(self.system, "ALLOW-qor.allowed"), "w") as f:
            f.write("% who may post in qor.allowed\n  night owl  \n")

    def env(self):
        environment = {k: v for k, v in os.environ.items() if k.upper() not in ("QORBBS", "RA", "QOR")}
        environment["QORBBS"] = self.system
        return environment

    def write(self, area, frm, to, subject, text, private=False, date="12-22-26", time_text="10:15", count=None):
        args = [os.path.join(qor_bin(), "bbswrite"), "-A%d" % area, "-F" + frm, "-T" + to, "-S" + subject,
                "-W" + date, "-H" + time_text]
        if private:
            args.append("-P")
        if count:
            args.append("-N%d" % count)
        r = subprocess.run(args, input=text.encode("cp437"), env=self.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=300)
        assert r.returncode == 0, r.stdout

    def jamdump(self, area):
        r = subprocess.run([os.path.join(qor_bin(), "jamdump"), os.path.join(self.system, "msgbase", "area%d" % area)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        return r.stdout.decode("cp437", "replace")

    @contextlib.contextmanager
    def server(self, *switches, env=None):
        environment = self.env()
        environment.update(env or {})
        self.output_file = os.path.join(self.root, "qorserv.out")
        command = [os.path.join(qor_bin(), "qorserv"), "-NEWS", "-NODNS"] + list(switches)
        with running(command, self.system, environment, self.output_file, self.log) as proc:
            yield proc

    def log(self):
        try:
            with open(self.log_file, "rb") as f:
                return f.read().decode("cp437")
        except FileNotFoundError:
            return ""

    def output(self):
        with open(self.output_file, "rb") as f:
            return f.read().decode("cp437", "replace")


class ServedBbsCase(unittest.TestCase):
    """A test class whose tests share one BBS and one running server:
    setUpClass calls seed(bbs) to write the messages, then starts the
    server with SERVER_ENV; reader() opens an nntplib reader closed after
    the test."""

    SERVER_ENV = {}

    @classmethod
    def seed(cls, bbs):
        pass

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.bbs = NewsBbs(cls.tmp.name)
        cls.seed(cls.bbs)
        cls.server = cls.bbs.server(env=cls.SERVER_ENV)
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        cls.tmp.cleanup()

    def reader(self, user=None, password=None):
        n = nntplib.NNTP("127.0.0.1", self.bbs.port, readermode=True, timeout=10)
        self.addCleanup(n.quit)
        if user:
            n.login(user, password)
        return n


def reader_home(root, files):
    """A home directory for a news reader below root, with these files
    (name: text) in it; its path."""
    home = os.path.join(root, "home")
    os.makedirs(home, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(home, name), "w") as f:
            f.write(text)
    return home
