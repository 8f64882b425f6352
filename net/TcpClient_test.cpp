// tTcpClient against a scripted peer on 127.0.0.1: line ends, split input,
// long lines, peeking, sending, connection errors and the end of a peer.
#include "net/TcpClient.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net/SocketFunctions.h"
#include "platform/Clock.h"
#include "tests/support/ScriptedPeer.h"

namespace {

// Joined lines from RecvStrLn until the peer has closed and nothing is left;
// pieces of an over-long line are joined again.
struct ReadResult {
  // Holds lines that ended in a line feed; an unterminated tail is left out.
  std::vector<std::string> Lines;
};

// Takes lines while there are any, then asks whether the peer is still there, then waits 10 ms.
// After 10 s it returns what it has, so a lost line shows up as a failed comparison and not as a
// hang.
ReadResult ReadAllLines(tTcpClient& c) {
  ReadResult r;
  std::string pending;
  const uint64_t deadline = MonotonicMilliseconds() + 10000;
  bool peerGone = false;
  while (MonotonicMilliseconds() < deadline) {
    std::string s;
    LineEnd end;
    if (c.RecvStrLn(s, InputMode::Take, end)) {
      pending += s;
      // A cut piece stays in pending until the piece with the line feed joins it. The clear gives
      // the moved-from string a known state.
      if (end == LineEnd::LineFeed) r.Lines.push_back(std::move(pending)), pending.clear();
      continue;
    }
    // Reached only when a take found no line, so several lines still buffered after the peer's end
    // all come out first.
    if (peerGone) break;
    if (!c.ConnectionAlive()) {
      peerGone = true;  // one more round for what is still buffered
      continue;
    }
    c.WaitForData(10);
  }
  return r;
}

// Makes control and non-ASCII bytes visible: "A", CR, "B" becomes A<13>B. Text longer than 80
// characters after this is cut to its first 40, and the byte count shown is that of the input, not
// of the escaped form.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char ch : s) {
    if (ch >= 32 && ch < 127) out += char(ch);
    else out += "<" + std::to_string(ch) + ">";
  }
  return out.size() > 80 ? out.substr(0, 40) + "...(" + std::to_string(s.size()) + " bytes)" : out;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (auto& l : lines) out += "\"" + Printable(l) + "\" ";
  return out + "]";
}

// Returns void because the ASSERT macros need that. A failure leaves this helper, not the test
// that called it.
void Connect(tTcpClient& c, int port) {
  std::string err;
  ASSERT_TRUE(c.ConnectToServer("127.0.0.1", port, err)) << err;
  ASSERT_EQ(err, "");
}

// One string per byte, so that a line end or a long line can be split at every possible place.
std::vector<std::string> Bytewise(const std::string& s) {
  std::vector<std::string> out;
  for (char ch : s) out.emplace_back(1, ch);
  return out;
}

TEST(TcpClientLines, LineEndsAndSplitInput) {
  const std::string x3600(3600, 'x');
  const std::string y4000(4000, 'y');
  struct Case {
    const char* Name;
    std::vector<std::string> Sends;  // each one a separate send
    // Compared after cut pieces are joined, so the 4000-byte line is one entry although it is
    // longer than kLongLineBytes.
    std::vector<std::string> Want;
  } cases[] = {
      {"CR LF then LF", {"AB\r\nCD\n"}, {"AB", "CD"}},
      {"LF CR swallows the CR", {std::string("AB\n\rCD\n")}, {"AB", "CD"}},
      // A lone CR is text; the CRs right before the LF are the line end.
      {"CR inside stays, CR LF goes", {"A\rB\r\n"}, {"A\rB"}},
      {"CR CR LF ends one line", {"H: a\r\r\nB\r\r\n\r\n"}, {"H: a", "B", ""}},
      {"lone CR at the end of a send", {"A\r", "B\r\n"}, {"A\rB"}},
      {"zero byte becomes a blank", {std::string("AB\0CD\0\r\n", 9)}, {"AB CD "}},
      {"empty lines", {"AB\r\n\r\n\r\nCD\r\n"}, {"AB", "", "", "CD"}},
      {"unterminated tail is no line", {"AB\r\nCD"}, {"AB"}},
      {"byte by byte", Bytewise("AB\r\nCD\n\r\nEF\r\n"), {"AB", "CD", "", "EF"}},
      {"CR LF split across sends", {"AB\r", "\nCD\r", "\n", "E", "F\r\n"}, {"AB", "CD", "EF"}},
      {"3600 bytes then LF", {x3600, "\n"}, {x3600}},
      {"4000 bytes with CR LF", {y4000 + "\r\nZ\r\n"}, {y4000, "Z"}},
      {"long line byte by byte", Bytewise(std::string(3700, 'q') + "\r\nEND\r\n"),
       {std::string(3700, 'q'), "END"}},
  };
  for (const Case& tc : cases) {
    ScriptedPeer peer([&](PeerConnection& p) {
      for (auto& s : tc.Sends) {
        p.Send(s);
        // The pause makes separate reads likely. TCP may still join the pieces, and the wanted
        // lines are the same either way.
        if (tc.Sends.size() > 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    tTcpClient c;
    Connect(c, peer.Port());
    ReadResult got = ReadAllLines(c);
    EXPECT_EQ(got.Lines, tc.Want) << tc.Name << ": got " << Join(got.Lines) << ", want "
                                  << Join(tc.Want);
  }
}

// A line of 5000 bytes cannot fit the 4096-byte buffer, so it has to be handed out as a cut piece
// and a remainder that ends in the line feed.
TEST(TcpClientLines, LongLineComesInPiecesThatFitTheBuffer) {
  ScriptedPeer peer([](PeerConnection& p) { p.Send(std::string(5000, 'x') + "\n"); });
  tTcpClient c;
  Connect(c, peer.Port());
  std::vector<size_t> sizes;
  std::vector<LineEnd> ends;
  const uint64_t deadline = MonotonicMilliseconds() + 10000;
  // Two pieces are enough: the first has at least 3584 bytes, which leaves at most 1416, too few
  // for a second cut.
  while (sizes.size() < 2 && MonotonicMilliseconds() < deadline) {
    std::string s;
    LineEnd end;
    if (c.RecvStrLn(s, InputMode::Take, end)) {
      sizes.push_back(s.size());
      ends.push_back(end);
    } else {
      c.WaitForData(10);
    }
  }
  ASSERT_EQ(sizes.size(), 2u);
  // Only a lower bound, because the size of the cut piece depends on how much had arrived by then.
  EXPECT_GE(sizes[0], size_t(tTcpClient::kLongLineBytes));
  EXPECT_EQ(ends[0], LineEnd::Cut);
  EXPECT_EQ(sizes[0] + sizes[1], 5000u) << "no byte of a long line may be lost";
  EXPECT_EQ(ends[1], LineEnd::LineFeed);
}

// Sent arrives in one piece; each step peeks or takes one line.
struct PeekStep {
  InputMode Mode;
  const char* Want;
};
void ExpectLines(const std::string& Sent, const std::vector<PeekStep>& Steps) {
  ScriptedPeer peer([&Sent](PeerConnection& p) {
    p.Send(Sent);
    // Keeps the connection open, so the failed take after the last step comes from an empty input
    // and not from the peer's end.
    p.WaitForClose();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  c.WaitForLine();
  for (const PeekStep& st : Steps) {
    std::string s;
    // The wait only peeks, so it may fill the buffer but does not use up the line the step is
    // about to check.
    c.WaitForLine();
    EXPECT_TRUE(c.RecvStrLn(s, st.Mode));
    EXPECT_EQ(Printable(s), Printable(st.Want));
  }
  // The old text proves that RecvStrLn empties S even when it finds no line.
  std::string s = "stale";
  EXPECT_FALSE(c.RecvStrLn(s, InputMode::Take));
  EXPECT_EQ(s, "");
  c.Disconnect();
}

// Peeking twice must give ONE twice, and the take must give it once more before TWO comes to the
// front.
TEST(TcpClientLines, PeekLeavesTheLineTakeConsumesIt) {
  ExpectLines("ONE\r\nTWO\r\n", {{InputMode::Peek, "ONE"},
                                   {InputMode::Peek, "ONE"},
                                   {InputMode::Take, "ONE"},
                                   {InputMode::Peek, "TWO"},
                                   {InputMode::Take, "TWO"}});
}

// The first CR is not directly before a line feed, so it is text and every peek must show it
// again. Of the two CRs behind the first line feed, taking that line uses up one and the other
// becomes the start of the next line.
TEST(TcpClientLines, APeekTakesNothingNotEvenALeadingCarriageReturn) {
  ExpectLines("\rX\n\r\rY\n", {{InputMode::Peek, "\rX"},
                                {InputMode::Peek, "\rX"},
                                {InputMode::Take, "\rX"},
                                {InputMode::Peek, "\rY"},  // LF CR swallowed one CR
                                {InputMode::Take, "\rY"}});
}

TEST(TcpClientLines, PeekedLongLineIsTakenAsTheSameLine) {
  // 3500 bytes without a line feed wait in the buffer; then the rest of the
  // line and one more arrive, and a peek reads on up to the line feed, so
  // more than 3584 bytes are buffered with a line feed among them.
  ScriptedPeer peer([](PeerConnection& p) {
    // 3500 bytes stay below the cut mark of 3584, so the line remains open. They leave 596 bytes
    // of room in the buffer, enough for the 106 bytes of the second send.
    p.Send(std::string(3500, 'a'));
    // Holds the second send back until the client has checked that exactly the first 3500 bytes
    // are buffered.
    EXPECT_EQ(p.ReadLine(), "MORE");
    p.Send(std::string(100, 'a') + "\nNEXT\n");
    p.WaitForClose();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  std::string s;
  const uint64_t deadline = MonotonicMilliseconds() + 10000;
  while (c.freadBuf.UsedBytes() < 3500 && MonotonicMilliseconds() < deadline) {
    // A take that finds no line still moves what has arrived into freadBuf; this is how the loop
    // fills the buffer.
    EXPECT_FALSE(c.RecvStrLn(s, InputMode::Take));
    c.WaitForData(10);
  }
  ASSERT_EQ(c.freadBuf.UsedBytes(), 3500);
  c.SendStrLn("MORE");
  c.WaitForLine();
  ASSERT_TRUE(c.RecvStrLn(s, InputMode::Peek));
  EXPECT_EQ(s.size(), 3600u);
  // With both sends in, 3606 bytes are buffered, past the cut mark. The takes below must still
  // stop at the line feed after 3600 bytes instead of handing out everything as one piece.
  ASSERT_GE(c.freadBuf.UsedBytes(), tTcpClient::kLongLineBytes);
  struct Step {
    const char* Name;
    std::string Want;
    LineEnd WantEnd;
  } steps[] = {{"take after the peek", std::string(3600, 'a'), LineEnd::LineFeed},
               {"line behind it", "NEXT", LineEnd::LineFeed}};
  for (const Step& st : steps) {
    // Starts as Cut so that a LineFeed result can come only from the call.
    LineEnd end = LineEnd::Cut;
    c.WaitForLine();
    ASSERT_TRUE(c.RecvStrLn(s, InputMode::Take, end)) << st.Name;
    EXPECT_EQ(s, st.Want) << st.Name << ": got " << Printable(s) << ", want " << Printable(st.Want);
    EXPECT_EQ(end, st.WantEnd) << st.Name;
  }
  c.Disconnect();
}

// The peer stays connected but sends nothing, so the call has to return false at once and clear
// the old text rather than wait.
TEST(TcpClientLines, RecvStringWithNothingThereIsEmpty) {
  ScriptedPeer peer([](PeerConnection& p) {
    p.WaitForClose();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  std::string s = "stale";
  EXPECT_FALSE(c.RecvString(s, InputMode::Take));
  EXPECT_EQ(s, "");
  c.Disconnect();
}

TEST(TcpClientLines, RecvStringHandsOutAtMost200Bytes) {
  ScriptedPeer peer([](PeerConnection& p) {
    p.Send(std::string(300, 'a') + "\r\n");
    p.WaitForClose();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  c.WaitForLine();  // 150-byte reads buffer the whole line
  std::string s, all;
  // The 302 buffered bytes need at least two takes. Unlike RecvStrLn, RecvString hands out the
  // line end too, so the joined text includes CR LF.
  while (c.RecvString(s, InputMode::Take)) {
    EXPECT_LE(s.size(), 200u);
    all += s;
  }
  EXPECT_EQ(all, std::string(300, 'a') + "\r\n");
  c.Disconnect();
}

TEST(TcpClientSend, LinesAreCutTo255Bytes) {
  struct Case {
    size_t Length;
    // The last three bytes on the wire. They show how much of CR LF survives: both up to 253
    // characters, the CR alone at 254, nothing from 255 on.
    std::string WantEnd;
  } cases[] = {{10, "x\r\n"}, {253, "x\r\n"}, {254, "xx\r"}, {255, "xxx"}, {300, "xxx"}};
  for (const Case& tc : cases) {
    std::string got;
    ScriptedPeer peer([&](PeerConnection& p) {
      // Asks for exactly the expected count, so the read after the client's close can catch a
      // surplus byte.
      got = p.ReadBytes(tc.Length + 2 > 255 ? 255 : tc.Length + 2);
      p.WaitForClose();
      got += p.ReadBytes(1);  // nothing more may come
    });
    tTcpClient c;
    Connect(c, peer.Port());
    c.SendStrLn(std::string(tc.Length, 'x'));
    c.Disconnect();
    // The script writes got, so it must have finished before got is looked at here.
    peer.Join();
    size_t want = std::min<size_t>(tc.Length + 2, 255);
    EXPECT_EQ(got.size(), want) << "line of " << tc.Length;
    EXPECT_EQ(got.substr(got.size() - 3), tc.WantEnd) << "line of " << tc.Length;
  }
}

TEST(TcpClientSend, SendToClosedPeerDoesNotKillAndIsNoticed) {
  ScriptedPeer peer([](PeerConnection& p) { p.Close(); });
  tTcpClient c;
  Connect(c, peer.Port());
  peer.Join();
  // The first sends may still succeed, since the peer's refusal takes a moment to come back. Fifty
  // of them make it very likely that later ones meet the error, at which SendStrLn stops trying.
  for (int i = 0; i < 50; ++i) c.SendStrLn("HELLO");  // EPIPE, never SIGPIPE
  EXPECT_FALSE(c.ConnectionAlive());
}

TEST(TcpClientConnect, FailuresAreReportedInErrorStr) {
  tTcpClient closed;
  std::string err;
  int port = UnusedLoopbackPort();
  EXPECT_FALSE(closed.ConnectToServer("127.0.0.1", port, err));
  EXPECT_EQ(err, "Unable to connect (" + SockErrorText(ECONNREFUSED) + ")");
  EXPECT_FALSE(closed.Alive);
  // The failed attempt left its socket in the handle. Disconnect closes it and sets Alive again,
  // so the object is ready for another connect.
  closed.Disconnect();
  EXPECT_TRUE(closed.Alive);
  EXPECT_FALSE(closed.SockHandle.Valid());

  ScriptedPeer listening([](PeerConnection&) {});
  tTcpClient wrapped;  // must not wrap round to the listening port
  // 65536 plus the port has the same low 16 bits as the port itself, so without the range check
  // this would reach the listener and succeed.
  EXPECT_FALSE(wrapped.ConnectToServer("127.0.0.1", 65536 + listening.Port(), err));
  EXPECT_EQ(err, "Unable to connect (" + SockErrorText(EINVAL) + ")");
  tTcpClient right;  // the listener is there, and lets its peer go
  EXPECT_TRUE(right.ConnectToServer("127.0.0.1", listening.Port(), err)) << err;

  tTcpClient unnamed;
  EXPECT_FALSE(unnamed.ConnectToServer("", port, err));
  // rfind with position 0 tests for a prefix; the system's reason in the brackets is left open.
  EXPECT_EQ(err.rfind("Unable to get hostname (", 0), 0u) << err;
  EXPECT_EQ(unnamed.PeerAddr->sin_port, 0) << "no connection attempt may be made";
}

TEST(TcpClientConnect, DebugHookSeesTheConnectLines) {
  ScriptedPeer peer([](PeerConnection& p) { p.WaitForClose(); });
  std::vector<std::string> lines;  // outlives the client, whose end is logged too
  tTcpClient c;
  c.DebugLog = [&](char kind, const std::string& line) { lines.push_back(std::string(1, kind) + line); };
  Connect(c, peer.Port());
  // Three lines come before the attempt and two after it, in a fixed order.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "0ConnectToServer, hostname=127.0.0.1");
  EXPECT_EQ(lines[1], "0ConnectToServer, port=" + std::to_string(peer.Port()));
  // The port in network byte order, read as a plain number: on a little-endian machine 80 is
  // logged as 20480.
  EXPECT_EQ(lines[2], "0ConnectToServer, port(2)=" + std::to_string(SockHtons(uint16_t(peer.Port()))));
  EXPECT_EQ(lines[3], "0ConnectToServer, ErrorStr=");
  EXPECT_EQ(lines[4], "0ConnectToServer, result=Yes");
  lines.clear();
  c.SendStrLn("PASS secret", "PASS ****");
  // A single line also shows that the real text was not logged next to its replacement.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], ">PASS ****\r\n");
  c.Disconnect();
}

TEST(TcpClientAlive, PeerGoneStaysGoneUntilDisconnect) {
  ScriptedPeer peer([](PeerConnection& p) {
    p.Send("BYE\r\n");
    p.Close();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  // After this the peer has sent its line and closed, so the client finds both the text and the
  // end of the stream.
  peer.Join();
  c.WaitForLine();
  std::string s;
  EXPECT_TRUE(c.RecvStrLn(s, InputMode::Take));
  EXPECT_EQ(s, "BYE");
  // The end shows only now because a peek at the socket returns 0 only after the received data has
  // been read. The second call answers from Alive without asking the socket.
  EXPECT_FALSE(c.ConnectionAlive());
  EXPECT_FALSE(c.ConnectionAlive());
  c.Disconnect();
  EXPECT_TRUE(c.Alive);
}

TEST(TcpClientWaits, WaitForLineEndsWhenThePeerCloses) {
  ScriptedPeer peer([](PeerConnection& p) {
    p.Send("partial");
    p.Close();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  // There is no line feed, so no line can complete. Once the bytes have moved to freadBuf,
  // ConnectionAlive sees the end of the stream and the loop stops.
  c.WaitForLine();  // must come back (not after 60 s) and take nothing
  std::string s;
  EXPECT_FALSE(c.RecvStrLn(s, InputMode::Take));
  // All seven bytes of "partial" are still there: a failed take consumes nothing.
  EXPECT_EQ(c.freadBuf.UsedBytes(), 7);
}

TEST(TcpClientWaits, BufferedEmptyLineWaitsInTensOfMillisecondsNotASpin) {
  // An empty line is buffered and more text arrives behind it: no line
  // counts yet, and nothing more is read before the empty line is taken, so
  // the socket stays readable. The wait must still pause between looks.
  ScriptedPeer peer([](PeerConnection& p) {
    p.Send("\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.Send("REST");
    p.WaitForClose();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  std::string first;
  bool buffered = false;
  for (int i = 0; i < 500 && !buffered; ++i) {
    // Peeks rather than takes, because the empty line has to stay buffered for the wait below.
    buffered = c.RecvStrLn(first, InputMode::Peek);
    if (!buffered) c.WaitForData(10);
  }
  ASSERT_TRUE(buffered);
  EXPECT_EQ(first, "");
  // The wait would last its full minute; after 400 ms the hook (called on
  // this thread, inside the wait) marks the connection gone to end it.
  int looks = 0;
  const uint64_t end = MonotonicMilliseconds() + 400;
  c.DebugLog = [&](char, const std::string& line) {
    // RecvStrLn writes this line once per call, so counting it counts the rounds of the wait.
    if (line.rfind("RecvStrLn. DoPeek=", 0) != 0) return;
    ++looks;
    if (MonotonicMilliseconds() >= end) c.Alive = false;
  };
  c.WaitForLine();
  // c was declared before looks and end, so its destructor, which also logs, runs after they are
  // gone. The hook that refers to them must be removed first.
  c.DebugLog = nullptr;
  // 10 ms between looks gives about 40; a spin gives hundreds of thousands.
  EXPECT_LT(looks, 1000) << "got " << looks << " looks at the buffer, want about one per 10 ms";
  c.Disconnect();
}

TEST(TcpClientWaits, FlushInputDiscardsUntilQuiet) {
  ScriptedPeer peer([](PeerConnection& p) {
    for (int i = 0; i < 20; ++i) p.Send("junk line " + std::to_string(i) + "\r\n");
    // Holds NEXT back until the flush is over; otherwise it would be discarded with the junk.
    EXPECT_EQ(p.ReadLine(), "GO");
    p.Send("NEXT\r\n");
    p.WaitForClose();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  c.WaitForLine();
  // Drops what WaitForLine had buffered, then reads on until 41 or 81 looks of 10 ms have found
  // nothing, the larger number if the first read brought text.
  c.FlushInput();
  EXPECT_EQ(c.freadBuf.UsedBytes(), 0);
  c.SendStrLn("GO");
  c.WaitForLine();
  std::string s;
  EXPECT_TRUE(c.RecvStrLn(s, InputMode::Take));
  EXPECT_EQ(s, "NEXT");
  c.Disconnect();
}

TEST(TcpClientWaits, FlushInputGivesUpOnAPeerThatNeverPauses) {
  // Declared before the peer so that it outlives the script that reads it.
  std::atomic<bool> stop{false};
  ScriptedPeer peer([&](PeerConnection& p) {
    std::string line(100, 'f');
    line += "\r\n";
    while (!stop) p.Send(line);
  });
  tTcpClient c;
  Connect(c, peer.Port());
  // Well below the default of 1 << 20, to trip early. At no more than 200 bytes per RecvString,
  // passing it takes at least 1001 reads with data.
  c.FlushByteLimit = 200000;
  const uint64_t start = MonotonicMilliseconds();
  EXPECT_FALSE(c.FlushInput());
  // Below the 30000 ms time limit, so this holds only if the byte limit ended the flush.
  EXPECT_LT(MonotonicMilliseconds() - start, 20000u);
  // Without this the peer's send loop would have no condition to end on.
  stop = true;
  c.Disconnect();
}

TEST(TcpClientLines, OneReceiveServesManyLines) {
  std::string block;
  // The whole block is smaller than the 4096-byte buffer, so a single read can hold it.
  for (int i = 0; i < 100; ++i) block += "line " + std::to_string(i) + "\r\n";
  ScriptedPeer peer([&](PeerConnection& p) {
    p.Send(block);
    p.WaitForClose();
  });
  tTcpClient c;
  Connect(c, peer.Port());
  int receives = 0;
  c.DebugLog = [&](char kind, const std::string& line) {
    // Matches the closing debug line of SockBlockRead when it reports data. The blank after the 0
    // ends the number, so only a count of exactly zero is left out.
    if (kind == '^' && line.find("( end )") != std::string::npos && line.find("read=0 ") == std::string::npos)
      ++receives;
  };
  std::vector<std::string> lines;
  const uint64_t deadline = MonotonicMilliseconds() + 10000;
  while (lines.size() < 100 && MonotonicMilliseconds() < deadline) {
    std::string s;
    if (c.RecvStrLn(s, InputMode::Take))
      lines.push_back(s);
    else
      c.WaitForData(10);
  }
  // receives is destroyed before c, whose destructor still logs, so the hook has to go first.
  c.DebugLog = nullptr;
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[99], "line 99");
  // 1,090 bytes: one receive when they came in one piece, a few at most.
  EXPECT_LE(receives, 3) << "the reads take what the buffer has room for, not 150 bytes";
  c.Disconnect();
}

TEST(TcpClientText, IpToTextAndBoolText) {
  uint32_t a;
  const unsigned char bytes[4] = {192, 168, 1, 5};
  // Copying the bytes gives network order on any machine, which is what IpToText expects, so no
  // conversion is needed.
  std::memcpy(&a, bytes, 4);
  EXPECT_EQ(IpToText(a), "192.168.1.5");
  EXPECT_EQ(IpToText(0), "0.0.0.0");
  EXPECT_EQ(BoolText(true), "Yes");
  // The blank pads "No" to the width of "Yes".
  EXPECT_EQ(BoolText(false), "No ");
  EXPECT_FALSE(SockLocalHostName().empty());
  EXPECT_EQ(SockResolve(""), kSockNoAddress);
  EXPECT_EQ(SockInetAddr("127.0.0.1"), htonl(INADDR_LOOPBACK));
}

}  // namespace
