"""A private dovecot POP3 server on 127.0.0.1 for one test.

    with dovecot.Pop3Server(users={"bbs": "secret"}) as srv:
        srv.seed("bbs", [b"From: a@b\\r\\n...", ...])   # before start()
        srv.start()
        ... qormail -H127.0.0.1:%d % srv.port ...
        srv.messages("bbs")        # what is still on the server

Everything lives in a temporary directory: configuration, passwd file,
Maildirs, runtime sockets and the log. The server runs in the foreground as
nobody and is stopped by its PID.
"""

import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

DOVECOT = "/usr/sbin/dovecot"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


CONFIG = """\
instance_name = {instance}
base_dir = {dir}/run
state_dir = {dir}/state
log_path = {dir}/dovecot.log
info_log_path = {dir}/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
default_internal_user = nobody
default_login_user = nobody
mail_location = maildir:{dir}/mail/%u
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {dir}/passwd
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={dir}/home/%u
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}
  inet_listener pop3s {{
    port = 0
  }}
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
service stats {{
  unix_listener stats-reader {{
    group =
    mode = 0600
  }}
  unix_listener stats-writer {{
    group =
    mode = 0600
  }}
}}
service dict {{
  unix_listener dict {{
    group =
    mode = 0600
  }}
}}
service dict-async {{
  unix_listener dict-async {{
    group =
    mode = 0600
  }}
}}
service anvil {{
  chroot =
  unix_listener anvil-auth-penalty {{
    mode = 0
  }}
}}
"""


class Pop3Server:
    def __init__(self, users, workdir=None):
        self.users = dict(users)
        self.own_dir = workdir is None
        self.dir = workdir or tempfile.mkdtemp(prefix="qordovecot.")
        self.port = free_port()
        self.proc = None
        self._seq = 0
        nobody = pwd.getpwnam("nobody")
        self.uid, self.gid = nobody.pw_uid, nobody.pw_gid
        # nobody must be able to reach the directory.
        path = self.dir
        while path not in ("/", ""):
            st = os.stat(path)
            if not st.st_mode & 0o001:
                os.chmod(path, st.st_mode | 0o711)
            path = os.path.dirname(path)
        for sub in ("state", "home"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        with open(os.path.join(self.dir, "passwd"), "w") as f:
            for user, password in self.users.items():
                f.write("%s:{PLAIN}%s::::::\n" % (user, password))
                for sub in ("new", "cur", "tmp"):
                    os.makedirs(self.maildir(user, sub), exist_ok=True)
                os.makedirs(os.path.join(self.dir, "home", user), exist_ok=True)
        with open(os.path.join(self.dir, "dovecot.conf"), "w") as f:
            f.write(CONFIG.format(dir=self.dir, port=self.port,
                                  instance="qortest%d" % self.port))

    def maildir(self, user, sub="new"):
        return os.path.join(self.dir, "mail", user, sub)

    def seed(self, user, messages):
        """Writes messages (bytes with CR LF or LF line ends) into the
        user's Maildir; they are listed in the order given."""
        for m in messages:
            self._seq += 1
            data = m.replace(b"\r\n", b"\n")
            # No S= size in the name: dovecot counts the size itself.
            name = "%010d.M%06dP%d.qortest" % (1700000000 + self._seq, self._seq, os.getpid())
            with open(os.path.join(self.maildir(user), name), "wb") as f:
                f.write(data)

    def _chown_tree(self):
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), self.uid, self.gid)
        os.lchown(self.dir, self.uid, self.gid)

    def start(self, timeout=15):
        shutil.rmtree(os.path.join(self.dir, "run"), ignore_errors=True)
        os.makedirs(os.path.join(self.dir, "run"))
        self._chown_tree()
        cmd = [DOVECOT, "-F", "-c", os.path.join(self.dir, "dovecot.conf")]
        if os.getuid() == 0:
            cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + cmd
        with open(os.path.join(self.dir, "stdout.log"), "wb") as out:
            self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("dovecot ended at start:\n" + self.log())
            try:
                with socket.create_connection((getattr(self, "host", "127.0.0.1"), self.port), timeout=2) as s:
                    s.settimeout(5)
                    if s.recv(200).startswith(b"+OK"):
                        s.sendall(b"QUIT\r\n")
                        return self
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("dovecot did not greet on port %d:\n%s" % (self.port, self.log()))

    def kill(self):
        """Stops the server at once (the whole process group), as a crash would."""
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc = None

    def messages(self, user):
        """The messages left in the user's Maildir (new and cur), as bytes,
        in the order of their file names."""
        out = []
        for sub in ("new", "cur"):
            d = self.maildir(user, sub)
            for name in sorted(os.listdir(d)):
                with open(os.path.join(d, name), "rb") as f:
                    out.append(f.read())
        return out

    def log(self):
        text = ""
        for name in ("dovecot.log", "stdout.log"):
            try:
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    text += f.read()
            except OSError:
                pass
        return text

    def close(self):
        self.stop()
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
