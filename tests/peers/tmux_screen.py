"""A terminal program in tmux, driven as a person drives it: keys with
send-keys, the screen read with capture-pane, colours included.

    with TmuxScreen(root, "cd /x && qorserv -IDENT; echo EXIT=$?; sleep 60") as t:
        t.wait_for("Shutdown server")
        t.keys("Escape")
        t.row(1)                       # text of row 1
        t.cell(1, 1)                   # ("Q", 93, 40): character, SGR fore, SGR back
"""

import os
import re
import subprocess
import tempfile
import time

SGR = re.compile(r"\x1b\[([0-9;]*)m")


class TmuxScreen:
    def __init__(self, root, script, width=80, height=25, env=None):
        self.session = "qor%d_%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        # A tmux server of its own, so one that is still going away never
        # meets the next one.
        self.env = dict(os.environ, TMUX_TMPDIR=tempfile.mkdtemp(prefix="tmux.", dir=root))
        extra = env or {}
        exports = "".join("export %s='%s'; " % (k, v) for k, v in extra.items())
        self.tmux("new-session", "-d", "-s", self.session, "-x", str(width), "-y", str(height),
                  exports + script)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.tmux("kill-server")

    def tmux(self, *args):
        return subprocess.run(["tmux"] + list(args), env=self.env, check=False,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()

    def keys(self, *keys):
        for k in keys:
            self.tmux("send-keys", "-t", self.session, k)
            time.sleep(0.15)

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", self.session)

    def row(self, y):
        lines = self.text().split("\n")
        return lines[y - 1] if y - 1 < len(lines) else ""

    def wait_for(self, needle, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle in self.text():
                return True
            time.sleep(0.1)
        return False

    def wait_gone(self, needle, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle not in self.text():
                return True
            time.sleep(0.1)
        return False

    def cells(self, y):
        """Row y as a list of (character, fore, back) with SGR colour numbers
        (30-37, 90-97 fore; 40-47, 100-107 back). tmux writes light grey on
        black as 37/40 or as the defaults 39/49 as it likes, so the defaults
        read as 37 and 40."""
        raw = self.tmux("capture-pane", "-e", "-p", "-t", self.session).split("\n")
        line = raw[y - 1] if y - 1 < len(raw) else ""
        fore, back = 37, 40
        out = []
        pos = 0
        for m in SGR.finditer(line + "\x1b[m"):
            for ch in line[pos:m.start()]:
                out.append((ch, fore, back))
            pos = m.end()
            codes = [int(c) for c in m.group(1).split(";") if c] or [0]
            for c in codes:
                if c == 0:
                    fore, back = 37, 40
                elif 30 <= c <= 39 or 90 <= c <= 97:
                    fore = 37 if c == 39 else c
                elif 40 <= c <= 49 or 100 <= c <= 107:
                    back = 40 if c == 49 else c
        while len(out) < 80:
            out.append((" ", 37, 40))
        return out

    def cell(self, x, y):
        return self.cells(y)[x - 1]


def process_in(cwd, program):
    """Process id of the running program (by file name) whose current
    directory is cwd, or None: the program a test started in tmux."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if (os.readlink("/proc/%s/cwd" % entry) == cwd and
                        os.readlink("/proc/%s/exe" % entry).endswith("/" + program)):
                    return int(entry)
            except OSError:
                pass
    return None
