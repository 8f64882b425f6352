"""Concurrency of qorserv -NEWS: 200 nntplib readers at once on one group
while a poster posts; no reader sees an error, every post is stored once,
and the group's counters add up."""

import nntplib
import os
import struct
import tempfile
import threading
import unittest

from peers import news_bbs

READERS = 200
POSTS = 30


class NewsLoadTest(unittest.TestCase):
    def test_readers_and_a_poster_at_once(self):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = news_bbs.NewsBbs(tmp)
            bbs.write(1, "Night Owl", "All", "Seed", "seed text\n", count=20)
            with bbs.server(env={"QORSERV_NEWS_PER_HOST": "0"}):  # every reader comes from loopback
                errors = []
                all_connected = threading.Barrier(READERS + 1, timeout=120)

                def reader(i):
                    try:
                        n = nntplib.NNTP("127.0.0.1", bbs.port, readermode=True, timeout=60)
                        try:
                            all_connected.wait()
                            _, count, first, last, _ = n.group("qor.general")
                            over = n.over((first, last))[1]
                            assert len(over) >= 20, len(over)
                            for number, _ in over[:5]:
                                n.article(number)
                        finally:
                            n.quit()
                    except Exception as e:  # noqa: BLE001 - every failure is reported
                        errors.append("reader %d: %r" % (i, e))
                        all_connected.abort()

                def poster():
                    try:
                        n = nntplib.NNTP("127.0.0.1", bbs.port, readermode=True, timeout=60)
                        n.login("Night Owl", "owl")
                        for k in range(POSTS):
                            n.post([b"From: Night Owl", b"Newsgroups: qor.general", b"Subject: Load post %d" % k,
                                    b"Message-ID: <load-%d@nest.example>" % k, b"", b"text %d" % k])
                        n.quit()
                    except Exception as e:  # noqa: BLE001
                        errors.append("poster: %r" % e)

                threads = [threading.Thread(target=reader, args=(i,)) for i in range(READERS)]
                for t in threads:
                    t.start()
                all_connected.wait()
                post = threading.Thread(target=poster)
                post.start()
                for t in threads + [post]:
                    t.join(180)
                self.assertEqual(errors, [])
            dump = bbs.jamdump(1)
            for k in range(POSTS):
                self.assertEqual(dump.count("subject: Load post %d\n" % k), 1, k)
            with open(os.path.join(bbs.system, "nwsgroup.sta"), "rb") as f:
                sta = f.read()
            self.assertEqual(len(sta), 2 * 288)
            reads, writes = struct.unpack_from("<ii", sta, 288 + 101)
            self.assertEqual((reads, writes), (READERS * 5, POSTS))
            with open(os.path.join(bbs.system, "msgbase", "users.bbs"), "rb") as f:
                f.seek(1016 + 960)
                self.assertEqual(struct.unpack("<H", f.read(2))[0], POSTS)


if __name__ == "__main__":
    unittest.main(verbosity=2)
