"""A POP3 server scripted by a test, on a free port of 127.0.0.1: one
connection at a time, each served by the subclass's session(conn). It keeps
the messages it was given and every command it received."""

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
