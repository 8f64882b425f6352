"""A POP3 server scripted by a test, on a free port of 127.0.0.1: one
connection at a time, each served by the subclass's session(conn). It keeps
the messages it was given and every command it received."""

import hashlib
import socket
import threading


def message(to, subject, body="Hello.\r\n"):
    """A small mail as a POP3 server hands it out."""
    return ("From: Ann <ann@example.org>\r\nTo: %s\r\nSubject: %s\r\n\r\n%s"
            % (to, subject, body)).encode("cp437")


class ScriptedServer:
    def __init__(self, messages):
        self.messages = list(messages)
        self.commands = []
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def session(self, conn):
        raise NotImplementedError

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            try:
                self.session(conn)
            except OSError:
                pass
            finally:
                conn.close()

    def close(self):
        self.sock.close()


def stuffed(data):
    """A message as a RETR reply carries it: CR LF line ends, dot-stuffed,
    without the status and end lines."""
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)


class Pop3(ScriptedServer):
    """A small POP3 server that keeps to RFC 1939 (multi-line LIST and UIDL,
    TOP, deletions only at QUIT) and records every command. Its messages are
    bytes, or (kind, bytes) for a faulty one:
      ("cut", data)     RETR sends half of it, then the connection closes
      ("endless", data) RETR sends the header and then lines without end
    uid(number, data) gives the unique ids (by default an MD5 of the text),
    size(number, data) the sizes LIST shows (by default the true ones);
    greeting_flood sends that many bytes of lines before the greeting."""

    def __init__(self, messages, uid=None, size=None, greeting_flood=0):
        self.uid = uid or (lambda n, data: hashlib.md5(data).hexdigest())
        self.size = size or (lambda n, data: len(data))
        self.greeting_flood = greeting_flood
        self.sessions = 0
        super().__init__(messages)

    @staticmethod
    def data(item):
        return item[1] if isinstance(item, tuple) else item

    def session(self, conn):
        self.sessions += 1
        if self.greeting_flood:
            line = b"* flooding line of a broken server\r\n"
            sent = 0
            while sent < self.greeting_flood:
                conn.sendall(line * 100)
                sent += len(line) * 100
        conn.sendall(b"+OK scripted POP3 ready\r\n")
        f = conn.makefile("rb")
        deleted = set()
        for raw in f:
            line = raw.decode("latin-1").rstrip("\r\n")
            self.commands.append(line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            live = [(n, m) for n, m in enumerate(self.messages, 1) if n not in deleted]
            if verb in ("USER", "PASS", "NOOP"):
                conn.sendall(b"+OK\r\n")
            elif verb == "STAT":
                conn.sendall(b"+OK %d %d\r\n" % (len(live), sum(len(self.data(m)) for _, m in live)))
            elif verb in ("LIST", "UIDL") and not arg:
                out = b"+OK listing follows\r\n"
                for n, m in live:
                    value = (b"%d" % self.size(n, self.data(m)) if verb == "LIST"
                             else self.uid(n, self.data(m)).encode())
                    out += b"%d %s\r\n" % (n, value)
                conn.sendall(out + b".\r\n")
            elif verb in ("RETR", "TOP"):
                n = int(arg.split()[0])
                item = self.messages[n - 1]
                kind = item[0] if isinstance(item, tuple) else None
                data = self.data(item)
                if verb == "TOP":
                    head = data.split(b"\r\n\r\n")[0] + b"\r\n\r\n"
                    conn.sendall(b"+OK top follows\r\n" + stuffed(head) + b".\r\n")
                    continue
                out = b"+OK message follows\r\n" + stuffed(data)
                if kind == "cut":
                    conn.sendall(out[:len(out) // 2])
                    return
                if kind == "endless":
                    conn.sendall(out)
                    filler = (b"and on and on " * 5 + b"\r\n") * 1000
                    try:
                        while True:
                            conn.sendall(filler)
                    except OSError:
                        return
                conn.sendall(out + b".\r\n")
            elif verb == "CAPA":
                conn.sendall(b"+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n")
            elif verb == "DELE":
                deleted.add(int(arg))
                conn.sendall(b"+OK deleted\r\n")
            elif verb == "QUIT":
                for n in sorted(deleted, reverse=True):
                    del self.messages[n - 1]
                conn.sendall(b"+OK bye\r\n")
                return
            else:
                conn.sendall(b"-ERR unknown command\r\n")
