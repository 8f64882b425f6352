"""A BBS for the telnet tests, written by qorsetup: config.ra, config.qor
and telnet.qor, with the stand-in node installed as the node program
QORBBS.EXE, and qorserv run without a terminal on a free high port.

    bbs = telnet_bbs.TelnetBbs(tmpdir, max_sessions=5, start_node=3)
    with bbs.server("-TELNET") as srv:
        t = telnetlib.Telnet("127.0.0.1", bbs.port, timeout=5)
"""

import contextlib
import os
import socket
import struct
import subprocess
import time

from peers.collect_bbs import qor_bin
from peers.qorserv import free_port, running

USERON_SIZE = 214




def free_port_run(count):
    """A base port p such that p+1 .. p+count are all free now."""
    for _ in range(50):
        base = free_port()
        if base + count > 65535:
            continue
        ok = True
        for p in range(base + 1, base + count + 1):
            with socket.socket() as s:
                try:
                    s.bind(("127.0.0.1", p))
                except OSError:
                    ok = False
                    break
        if ok:
            return base
    raise RuntimeError("no run of free ports")


class TelnetBbs:
    def __init__(self, root, max_sessions=5, start_node=1, node_program=True, monitor_password="",
                 semaphore=True):
        self.root = root
        self.system = os.path.join(root, "bbs")
        self.port = free_port()
        self.log_file = os.path.join(self.system, "logs", "system.log")
        lines = ["[config.ra]", "SystemPath = ."]
        if semaphore:
            lines.append("SemaphorePath = sem")
        if monitor_password:
            lines.append("MonitorPassword = " + monitor_password)
        lines += ["[config.qor]", "UtilityLogFileName = logs/system.log",
                  "[telnet]", "MaxSessions = %d" % max_sessions, "Port = %d" % self.port,
                  "StartNode = %d" % start_node, "BbsDirectory = prog",
                  "WorkDirTemplate = nodes/node*N"]
        if node_program:
            lines.append("NodeProgram = " + os.path.join(qor_bin(), "standin-node"))
        description = os.path.join(root, "system.txt")
        with open(description, "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([os.path.join(qor_bin(), "qorsetup"), description, self.system],
                       check=True, capture_output=True)
        os.makedirs(os.path.join(self.system, "nodes"), exist_ok=True)
        self.semaphore_dir = os.path.join(self.system, "sem" if semaphore else "")

    @contextlib.contextmanager
    def server(self, *switches, env=None, wrapper=(), system_variable=True):
        """Runs qorserv with the switches in the BBS's directory until the
        block ends; yields the process once its listeners are open. Without
        system_variable, QORBBS (and RA, QOR) are not set."""
        environment = {k: v for k, v in os.environ.items() if k.upper() not in ("QORBBS", "RA", "QOR")}
        if system_variable:
            environment["QORBBS"] = self.system
        environment.update(env or {})
        self.output_file = os.path.join(self.root, "qorserv.out")
        command = list(wrapper) + [os.path.join(qor_bin(), "qorserv")] + list(switches)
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

    def wait_for_log(self, text, count=1, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.log().count(text) >= count:
                return True
            time.sleep(0.02)
        return False

    def node_dir(self, node):
        return os.path.join(self.system, "nodes", "node%d" % node)

    def node_record(self, node, timeout=5):
        """What the stand-in recorded at its start: {key: [values]}."""
        path = os.path.join(self.node_dir(node), "standin-node%d.txt" % node)
        deadline = time.time() + timeout
        while not os.path.exists(path) and time.time() < deadline:
            time.sleep(0.02)
        record = {}
        with open(path) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition(" ")
                record.setdefault(key, []).append(value)
        return record

    def useron(self, node):
        """(name, line byte, city, status, baud, node number) of record node."""
        try:
            with open(os.path.join(self.system, "useron.bbs"), "rb") as f:
                f.seek((node - 1) * USERON_SIZE)
                r = f.read(USERON_SIZE)
        except FileNotFoundError:
            return None
        if len(r) < USERON_SIZE:
            return None
        text = lambda off, cap: r[off + 1:off + 1 + min(r[off], cap)].decode("cp437")
        return (text(0, 35), r[72], text(75, 25), r[101], struct.unpack_from("<H", r, 204)[0],
                struct.unpack_from("<i", r, 206)[0])
