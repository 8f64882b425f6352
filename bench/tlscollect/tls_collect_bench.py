#!/usr/bin/python3
"""Benchmark (not a test): qormail -R of a 2,000-message mailbox over POP3S
(dovecot with ssl = required and a test CA, certificate checked) beside the
same collect in plain text (dovecot with ssl = no), in alternating runs.
Prints medians and the ratio POP3S / plain once for the whole run and once
per message, that is with the fixed cost of a run (an empty mailbox:
start-up, connect, TLS handshake, login, the quiet waits, QUIT) taken off.
The same pair of collects by a plain poplib loop (POP3 and POP3_SSL, RETR
and DELE per message) shows what TLS costs the server side alone: dovecot
runs TLS in its login process, which relays every byte to the POP3 process.

    QOR_BIN=build/bin /usr/bin/python3 bench/tlscollect/tls_collect_bench.py [count] [runs]
"""

import os
import poplib
import shutil
import ssl
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from peers import collect_bbs, dovecot, dovecot_tls, test_ca  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "collect"))
from collect_bench import sample  # noqa: E402  (the same mailbox as the plain-text collect bench)


def poplib_collect(host, port, context=None):
    p = poplib.POP3_SSL(host, port, context=context) if context else poplib.POP3(host, port)
    p.user("bbs")
    p.pass_("secret")
    count = p.stat()[0]
    for i in range(1, count + 1):
        p.retr(i)
        p.dele(i)
    p.quit()
    return count


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    root = tempfile.mkdtemp(prefix="qtlscb.")
    try:
        ca = test_ca.TestCa(os.path.join(root, "ca"))
        cert, key = ca.issue("localhost", "DNS:localhost,IP:127.0.0.2")
        bbs = collect_bbs.Bbs(os.path.join(root, "bbs"), sysop="Sysop", areas={5: "Email"},
                              users=[("Night Owl", "", "")]) if os.makedirs(os.path.join(root, "bbs")) is None else None
        env = ca.client_env(bbs.env())
        spool = os.path.join(bbs.work, "email_in.qor")
        mailbox = [sample(i) for i in range(1, count + 1)]
        plain = dovecot.Pop3Server(users={"bbs": "secret"}, workdir=tempfile.mkdtemp(dir=root))
        secure = dovecot_tls.TlsPop3Server({"bbs": "secret"}, cert, key, workdir=tempfile.mkdtemp(dir=root))
        plain.start()
        secure.start()
        servers = {"plain": (plain, "-H127.0.0.1:%d" % plain.port),
                   "pop3s": (secure, "-Hpop3s://127.0.0.2:%d" % secure.pop3s_port)}
        times = {k + n: [] for k in list(servers) + ["floor-plain", "floor-pop3s"] for n in ("", "0")}
        context = ssl.create_default_context(cafile=ca.cert)
        ok = True
        import subprocess
        for _ in range(runs):
            for name, (srv, host) in servers.items():
                for n, suffix in ((count, ""), (0, "0")):
                    srv.seed("bbs", mailbox[:n])
                    srv._chown_tree()
                    if os.path.exists(spool):
                        os.remove(spool)
                    start = time.monotonic()
                    r = subprocess.run([os.path.join(collect_bbs.qor_bin(), "qormail"), "-R", "-A5", host,
                                        "-Ubbs@secret"], cwd=bbs.work, env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, timeout=3600)
                    times[name + suffix].append(time.monotonic() - start)
                    ok = ok and r.returncode == 0 and not srv.messages("bbs")
                    srv.seed("bbs", mailbox[:n])
                    srv._chown_tree()
                    start = time.monotonic()
                    if name == "plain":
                        got = poplib_collect("127.0.0.1", srv.port)
                    else:
                        got = poplib_collect("127.0.0.2", srv.pop3s_port, context)
                    times["floor-" + name + suffix].append(time.monotonic() - start)
                    ok = ok and got == n
        plain.close()
        secure.close()
        med = {k: statistics.median(v) for k, v in times.items()}
        per = {k: (med[k] - med[k + "0"]) / count for k in list(servers) + ["floor-plain", "floor-pop3s"]}
        print("qormail -R of %d messages, medians of %d alternating runs:" % (count, runs))
        for k in servers:
            print("  %-6s %.2f s (empty mailbox: %.2f s), %.3f ms per message" % (k, med[k], med[k + "0"],
                                                                                   per[k] * 1000))
        print("  ratio POP3S / plain, whole run:  %.2fx" % (med["pop3s"] / med["plain"]))
        print("  ratio POP3S / plain, per message: %.2fx" % (per["pop3s"] / per["plain"]))
        for k in ("floor-plain", "floor-pop3s"):
            print("  poplib %-6s %.2f s (empty: %.2f s), %.3f ms per message" % (k[6:], med[k], med[k + "0"],
                                                                                 per[k] * 1000))
        print("  poplib ratio POP3S / plain, per message: %.2fx" % (per["floor-pop3s"] / per["floor-plain"]))
        print("  qormail's TLS cost beside the floor's (ratio of ratios): %.2fx"
              % ((per["pop3s"] / per["plain"]) / (per["floor-pop3s"] / per["floor-plain"])))
        if not ok:
            print("FAILED: a run did not end well or left mail on the server")
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
