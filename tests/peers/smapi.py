"""The husky project's Squish MsgAPI (smapi), an independent implementation of
the published Squish format, as a test peer. Its sources and build script lie
outside the project ($QOR_SOURCE/../shared/peers/smapi); build() compiles its
sqtool into a folder the test owns and returns a Sqtool for it.

    tool = smapi.build(tmpdir)
    tool.write(base, "Ann", "Night Owl", "Hello", "Line one\\nLine two\\n")
    listing = tool.list(base)     # {"num_msg": .., "messages": [{...}, ...]}
"""

import os
import re
import subprocess


def source_dir():
    root = os.environ.get("QOR_SOURCE") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    return os.path.abspath(os.path.join(root, "..", "shared", "peers", "smapi"))


def build(folder):
    """Builds sqtool into folder (a test's own temporary folder)."""
    script = os.path.join(source_dir(), "build.sh")
    if not os.path.exists(script):
        raise RuntimeError("the smapi peer is missing: no %s" % script)
    r = subprocess.run(["bash", script, folder], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("building smapi failed:\n" + r.stdout.decode(errors="replace"))
    return Sqtool(r.stdout.decode().strip().splitlines()[-1])


def _unquote(text):
    """sqtool's shown text back to bytes as text: ^A is byte 1, \\r a CR."""
    return text.replace("^A", "\x01").replace("\\r", "\r").replace("\\n", "\n")


class Sqtool:
    def __init__(self, path):
        self.path = path

    def run(self, *args):
        r = subprocess.run([self.path] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        return r.returncode, r.stdout.decode("latin-1")

    def write(self, base, frm, to, subject, text):
        code, out = self.run("write", base, frm, to, subject, text)
        assert code == 0 and "failed" not in out, "sqtool write: exit %d\n%s" % (code, out)
        return out

    def list(self, base):
        """The base as the library reads it: num_msg, high_msg and per message
        number, uid, attr, from, to, subj, orig, dest, ctrl, text (and
        "error" for a message the library could not open). Raises when the
        library refuses the base."""
        code, out = self.run("list", base)
        if code != 0:
            raise AssertionError("smapi refuses %s: exit %d\n%s" % (base, code, out))
        lines = out.splitlines()
        head = dict(kv.split("=") for kv in lines[0].split())
        result = {"num_msg": int(head["num_msg"]), "high_msg": int(head["high_msg"]), "messages": [],
                  "output": out}
        current = None
        for line in lines[1:]:
            m = re.match(r"msg (\d+): (.*)", line)
            if m:
                current = {"number": int(m.group(1))}
                rest = m.group(2)
                if "failed" in rest:
                    current["error"] = rest
                else:
                    for kv in rest.split():
                        k, v = kv.split("=")
                        current[k] = int(v, 16) if v.startswith("0x") else int(v)
                result["messages"].append(current)
                continue
            m = re.match(r'  (\w+): "(.*)"$', line)
            if m and current is not None:
                current[m.group(1)] = _unquote(m.group(2))
                continue
            m = re.match(r"  orig=(\S+) dest=(\S+)", line)
            if m and current is not None:
                current["orig"], current["dest"] = m.group(1), m.group(2)
        return result
