#!/usr/bin/python3
"""qorserv -IDENT against real sockets: the replies beside those of a
reference IDENT server (oidentd), several requests on one connection, the
limit of 200 with the 201st caller refused, the cap per address, the idle
time-out, a thousand callers that reset at once against a full listener,
the stop signals of a headless run, and the start-up errors."""

import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from peers.qorserv import (Qorserv, connect, free_port, ident_query, parse_ident_reply,
                           qorserv_path, read_until_closed, wait_for)


class IdentService(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qident.")
        self.addCleanup(shutil.rmtree, self.root, True)

    def serve(self, *args, env=None):
        q = Qorserv(self.root, "-IDENT", "-NODNS", *args, env=env)
        self.addCleanup(q.stop)
        self.assertTrue(q.alive(), q.output())
        return q

    @unittest.skipUnless(shutil.which("oidentd"), "oidentd is not installed")
    def test_replies_match_the_reference_server(self):
        port = free_port()
        conf = os.path.join(self.root, "oidentd.conf")
        open(conf, "w").close()
        ref = subprocess.Popen(["oidentd", "-i", "-S", "-q", "-a", "127.0.0.1", "-p", str(port), "-C", conf,
                                "--other=UNIX", "-R", "QorBBS", "-u", "root", "-g", "root"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(ref.wait)
        self.addCleanup(ref.terminate)
        self.assertTrue(wait_for(lambda: self.listening(port)), "oidentd did not start")
        q = self.serve()
        for request in (b"6193, 23\r\n", b"6193,23\r\n", b"1 , 65535\r\n", b"6193, 23\n",
                        b"0, 23\r\n", b"99999, 23\r\n", b"23, 0\r\n"):
            ours = ident_query(q.port, request)
            theirs = ident_query(port, request)
            self.assertTrue(ours.endswith(b"\r\n"), ours)
            self.assertEqual(parse_ident_reply(ours), parse_ident_reply(theirs),
                             "request %r: ours %r, reference %r" % (request, ours, theirs))
        # The texts of this server, word for word.
        self.assertEqual(ident_query(q.port, b"6193, 23\r\n"), b"6193, 23 : USERID : UNIX : QorBBS\r\n")
        self.assertEqual(ident_query(q.port, b"99999, 23\r\n"), b"99999, 23 : ERROR : INVALID-PORT\r\n")

    def listening(self, port):
        try:
            connect(port).close()
            return True
        except OSError:
            return False

    def test_several_requests_on_one_connection_and_the_log(self):
        q = self.serve()
        with connect(q.port) as s:
            s.sendall(b"6193, 23\r\n")
            self.assertEqual(s.recv(100), b"6193, 23 : USERID : UNIX : QorBBS\r\n")
            s.sendall(b"\r\n6193;23\r\n")  # the empty line is ignored
            self.assertEqual(s.recv(100), b"6193, 23 : USERID : UNIX : QorBBS\r\n")
            s.sendall(b"113,\t4711\r\n")
            self.assertEqual(s.recv(100), b"113, 4711 : USERID : UNIX : QorBBS\r\n")
        self.assertTrue(wait_for(lambda: "[IDENTSRV] [127.0.0.1] Connection closed" in q.log()), q.log())
        log = self.strip_stamps(q.log())
        for line in ("> QorBBS QorServ 0.10.rc1 firing up", "> QorBBS IDENTSRV 0.10.rc1 firing up",
                     "> [IDENTSRV] [127.0.0.1] Connection opened", "> Ident request for port 6193 / 23",
                     "> Ident request for port 113 / 4711"):
            self.assertIn(line, log)
        self.assertEqual(log.count("> Ident request for port 6193 / 23"), 2)

    @staticmethod
    def strip_stamps(log):
        # "> 22-Dec 09:43:15 QR01 text" -> "> text"
        lines = []
        for line in log.split("\r\n"):
            parts = line.split(" ", 4)
            lines.append(parts[0] + " " + parts[4] if len(parts) == 5 else line)
        return "\n".join(lines)

    def test_hostile_input(self):
        q = self.serve()
        with connect(q.port) as s:
            s.sendall(b"6193, 23\x00junk\r\n")  # NUL ends the text
            self.assertEqual(s.recv(100), b"6193, 23 : USERID : UNIX : QorBBS\r\n")
            s.sendall(b"\x01\x016193, 23\r\r\n")  # byte 1 is no digit; stray CR
            self.assertEqual(s.recv(100), b"0, 23 : ERROR : INVALID-PORT\r\n")
            # An endless line: answered piece by piece, the server stays as it is.
            s.settimeout(10)
            got = b""
            for _ in range(64):
                s.sendall(b"9" * 16384)
                try:
                    while True:
                        s.settimeout(0.01)
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        got += chunk
                except socket.timeout:
                    pass
            s.settimeout(10)
            self.assertIn(b" : ERROR : INVALID-PORT\r\n", got)
            s.sendall(b"\r\n1, 2\r\n")
            deadline = time.time() + 10
            while b"1, 2 : USERID : UNIX : QorBBS\r\n" not in got and time.time() < deadline:
                got += s.recv(65536)
            self.assertIn(b"1, 2 : USERID : UNIX : QorBBS\r\n", got)
        self.assertTrue(q.alive(), q.output())

    def test_200_at_once_and_the_201st_refused(self):
        q = self.serve(env={"QORSERV_IDENT_PER_HOST": "0"})
        held = []
        for i in range(200):
            s = connect(q.port)
            s.sendall(b"%d, 23\r\n" % (1000 + i))
            self.assertEqual(s.recv(100), b"%d, 23 : USERID : UNIX : QorBBS\r\n" % (1000 + i))
            held.append(s)
        extra = connect(q.port)
        self.assertEqual(read_until_closed(extra), b"Sorry, server too busy")
        extra.close()
        held.pop().close()
        self.assertTrue(wait_for(lambda: self.strip_stamps(q.log()).count("Connection closed") == 1))
        self.assertEqual(ident_query(q.port, b"7, 8\r\n"), b"7, 8 : USERID : UNIX : QorBBS\r\n")
        for s in held:
            s.close()
        self.assertEqual(q.stop(), 0, q.output())

    def test_one_address_cannot_take_every_entry(self):
        q = self.serve()  # the default cap: 16 per address
        held = []
        for i in range(16):
            s = connect(q.port)
            s.sendall(b"1, 2\r\n")
            self.assertTrue(s.recv(100).startswith(b"1, 2 : USERID"))
            held.append(s)
        extra = connect(q.port)
        self.assertEqual(read_until_closed(extra), b"Sorry, server too busy")
        extra.close()
        self.assertIn("[IDENTSRV] [127.0.0.1] Too many connections from this address", q.log())
        for s in held:
            s.close()

    def test_idle_connection_is_closed_after_the_limit(self):
        q = self.serve(env={"QORSERV_IDENT_IDLE": "2"})
        silent = connect(q.port)
        talking = connect(q.port)
        start = time.time()
        for _ in range(3):  # a request every second keeps it open past the limit
            time.sleep(1)
            talking.sendall(b"5, 6\r\n")
            self.assertEqual(talking.recv(100), b"5, 6 : USERID : UNIX : QorBBS\r\n")
        self.assertEqual(read_until_closed(silent, timeout=10), b"")
        silent.close()
        self.assertGreaterEqual(time.time() - start, 1.9)
        self.assertIn("> [IDENTSRV] [127.0.0.1] Connection timedout", self.strip_stamps(q.log()))
        talking.sendall(b"5, 6\r\n")
        self.assertEqual(talking.recv(100), b"5, 6 : USERID : UNIX : QorBBS\r\n")
        talking.close()

    def test_a_query_cut_off_by_the_close_ends_the_session_at_once(self):
        q = self.serve()  # the idle limit stays at its 180 seconds
        with connect(q.port) as s:
            s.sendall(b"5, 6\r\n7, 8")
            s.shutdown(socket.SHUT_WR)
            start = time.time()
            # The whole query is answered, the unfinished one dropped, and
            # the server closes without waiting out the idle time.
            self.assertEqual(read_until_closed(s, timeout=10), b"5, 6 : USERID : UNIX : QorBBS\r\n")
            self.assertLess(time.time() - start, 5)
        self.assertNotIn("Connection timedout", q.log())

    def test_callers_that_reset_at_once_do_not_stop_the_server(self):
        q = self.serve(env={"QORSERV_IDENT_PER_HOST": "0"})
        linger = struct.pack("ii", 1, 0)  # close sends a reset

        def reset_caller(send=b""):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
            s.connect(("127.0.0.1", q.port))
            if send:
                s.sendall(send)
            s.close()
            # Hundreds of callers faster than the accept thread would fill
            # the listener's queue, and a connect to a full queue is retried
            # only a second later, so the test keeps to the server's pace.
            time.sleep(0.004)

        for i in range(300):  # sessions whose caller resets under them
            reset_caller(b"1, 2\r\n" if i % 2 else b"")
        held = []
        for _ in range(200):
            s = connect(q.port)
            s.sendall(b"3, 4\r\n")
            s.recv(100)
            held.append(s)
        for _ in range(1000):  # against the listener at its limit
            reset_caller()
        self.assertTrue(q.alive(), q.output())
        for s in held:
            s.close()
        self.assertTrue(wait_for(lambda: ident_query(q.port, b"9, 10\r\n") ==
                                 b"9, 10 : USERID : UNIX : QorBBS\r\n"))
        self.assertTrue(q.alive(), q.output())
        self.assertEqual(q.stop(), 0, q.output())
        self.assertNotIn("Fatal error", q.output())
        self.assertFalse(os.path.exists(os.path.join(q.bbs.work, "fatal.err")))


class HeadlessServer(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qhead.")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_stop_signals_end_it_like_the_confirmed_shutdown(self):
        # SIGHUP reloads instead (test_sighup_reloads_and_keeps_running).
        for sig in (signal.SIGTERM, signal.SIGINT):
            root = tempfile.mkdtemp(dir=self.root)
            q = Qorserv(root, "-IDENT", "-NODNS")
            open_session = connect(q.port)
            open_session.sendall(b"1, 2\r\n")
            open_session.recv(100)
            started = time.time()
            self.assertEqual(q.stop(sig), 0, q.output())
            self.assertLess(time.time() - started, 10)
            self.assertEqual(read_until_closed(open_session), b"")  # the session closed its socket
            open_session.close()
            out = q.output()
            self.assertNotIn("\x1b", out, "drew on a pipe")
            self.assertIn("> [IDENTSRV] [127.0.0.1] Connection opened", out)
            self.assertIn("Servers active      : (Ident)", out)
            self.assertIn("QorBBS QorServ 0.10.rc1 shut down", q.log())

    def test_sighup_reloads_and_keeps_running(self):
        q = Qorserv(self.root, "-IDENT", "-NODNS")
        self.assertIn("[IDENTSRV] Listening on 0.0.0.0 port %d" % q.port, q.output())
        open_session = connect(q.port)
        open_session.sendall(b"1, 2\r\n")
        self.assertIn(b"USERID", open_session.recv(100))
        for _ in range(2):
            q.proc.send_signal(signal.SIGHUP)
            self.assertTrue(wait_for(lambda: q.output().count("Reloaded: character maps") >= 1), q.output())
        self.assertTrue(wait_for(lambda: q.output().count("Reloaded: character maps") == 2), q.output())
        time.sleep(0.3)
        self.assertTrue(q.alive(), q.output())
        # The session opened before the reload goes on, and new callers are served.
        open_session.sendall(b"3, 4\r\n")
        self.assertIn(b"USERID", open_session.recv(100))
        other = connect(q.port)
        other.sendall(b"5, 6\r\n")
        self.assertIn(b"USERID", other.recv(100))
        other.close()
        open_session.close()
        self.assertIn("Reload requested by SIGHUP", q.log())
        self.assertEqual(q.stop(signal.SIGTERM), 0, q.output())

    def run_server(self, *args, env=None):
        bbs_root = tempfile.mkdtemp(dir=self.root)
        from peers import collect_bbs
        bbs = collect_bbs.Bbs(bbs_root)
        environment = dict(os.environ, QORBBS=bbs.system)
        environment.update(env or {})
        r = subprocess.run([qorserv_path()] + list(args), cwd=bbs.work, env=environment,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=30)
        return r.returncode, r.stdout.decode("utf-8")

    def test_port_in_use_ends_it_with_the_fatal_report(self):
        holder = socket.socket()
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        code, out = self.run_server("-IDENT", env={"QORSERV_IDENT_PORT": str(port)})
        holder.close()
        self.assertEqual(code, 255, out)
        self.assertIn("\u25a0 Fatal error occured!\n\u25a0 Unable to bind to socket, RC=-1\n\u25a0 #98, ", out)

    def test_without_a_service_the_help_and_no_socket(self):
        port = free_port()
        help_text = ("QorBBS/OS2 SERVER - Command line parameters\n\n\n"
                     "-IDENT       - Enables IDENT server\n")
        for args in ((), ("-NODNS",), ("-?", "-IDENT"), ("-IDENTX",)):
            code, out = self.run_server(*args, env={"QORSERV_IDENT_PORT": str(port)})
            self.assertEqual(code, 0, out)
            self.assertTrue(out.startswith(help_text), out)
        # the news server without its nwserver.qor ends at start-up; -STAT without counters makes no report
        code, out = self.run_server("-NEWS")
        self.assertEqual(code, 255, out)
        self.assertIn("nwserver.qor", out)
        code, out = self.run_server("-stat", "-IDENT")
        self.assertEqual(code, 1, out)
        self.assertIn("Unable to open: nwsgroup.sta", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
