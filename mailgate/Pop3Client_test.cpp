// tPOP3client against a scripted POP3 server on 127.0.0.1: greeting and
// login cases, STAT replies, dot-stuffing, the size limit, and retrievals
// that end early (lost connection, silence, Escape), the listings asked once
// per session, the RETR sent with the DELE, and streams without end.
#include "mailgate/Pop3Client.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tests/support/ScriptedPeer.h"

namespace {

// Answers each command line with what Reply returns (sent in one write); a
// reply that ends in "<close>" drops the connection after the text before
// it. Commands are kept in order.
class FakePop3 {
 public:
  using ReplyFn = std::function<std::string(const std::string& command)>;
  // The script ends on QUIT, on a reply ending in "<close>" or when the client hangs up. Without
  // one of these it stays in ReadLine, waiting for the next command.
  FakePop3(const std::string& greeting, ReplyFn reply)
      : Peer([this, greeting, reply](PeerConnection& p) {
          p.Send(greeting);
          for (;;) {
            std::string cmd = p.ReadLine();
            // Tested before the command is stored, so that what ReadLine returns for a closed
            // connection does not show up in Commands as an extra entry.
            if (p.Closed()) return;
            Commands.push_back(cmd);
            std::string answer = reply(cmd);
            const std::string close = "<close>";
            if (answer.size() >= close.size() && answer.ends_with(close)) {
              p.Send(answer.substr(0, answer.size() - close.size()));
              return;
            }
            p.Send(answer);
            if (cmd == "QUIT") return;
          }
        }) {}
  int Port() const { return Peer.Port(); }
  // The commands the client sent; valid once the session is over.
  const std::vector<std::string>& Finish() {
    // Commands has no lock: joining the script first is what makes reading it here sound. The
    // client must have quit or disconnected before this, or the join waits for a command that does
    // not come.
    Peer.Join();
    return Commands;
  }

 private:
  // Declared before Peer, because members are built in this order and destroyed in reverse: the
  // list exists before the script can append to it and outlives the script.
  std::vector<std::string> Commands;
  ScriptedPeer Peer;
};

// Runs one check per table row, all at once: every dialogue waits out the
// quiet periods of its input flushes, which need not add up.
template <typename Row, size_t N>
void ForEachRowAtOnce(const Row (&rows)[N], const std::function<void(const Row&)>& check) {
  // The checks run side by side, so they may share the table but must keep client, server and
  // buffer local. The threads hold references to check and to the rows; joining them all before
  // returning keeps those references valid.
  std::vector<std::thread> runs;
  for (const Row& row : rows) runs.emplace_back([&check, &row] { check(row); });
  for (auto& t : runs) t.join();
}

// The brackets keep the command boundaries visible: one command "A B" gives "[A B]", two commands
// give "[A][B]".
std::string JoinCommands(const std::vector<std::string>& cmds) {
  std::string s;
  for (auto& c : cmds) s += "[" + c + "]";
  return s;
}

// Connects and discards the greeting unread, as the collect action does.
void Open(tPOP3client& c, const FakePop3& server) {
  std::string err;
  ASSERT_TRUE(c.ConnectToServer("127.0.0.1", server.Port(), err)) << err;
  // Waiting comes before flushing: a greeting that arrived after the flush would stay in the input
  // and be taken for the reply to the first command, putting each later reply one step behind.
  c.WaitForLine();
  c.FlushInput();
}

TEST(Pop3Login, CredentialsAndReplies) {
  struct Case {
    const char* Name;
    std::string Greeting;
    std::string User, Pass;
    std::string UserReply, PassReply;
    // What Login must return. A refused USER does not stop PASS from being sent, so the last two
    // rows differ in the commands' replies but both expect false.
    bool WantOk;
    std::string WantCommands;
  } cases[] = {
      {"plain login", "+OK ready\r\n", "joe", "pw", "+OK\r\n", "+OK in\r\n", true, "[USER joe][PASS pw][QUIT]"},
      {"negative greeting goes unnoticed", "-ERR busy\r\n", "joe", "pw", "+OK\r\n", "+OK\r\n", true,
       "[USER joe][PASS pw][QUIT]"},
      {"empty credentials send nothing", "+OK\r\n", "", "", "", "", true, "[QUIT]"},
      {"password refused", "+OK\r\n", "joe", "bad", "+OK\r\n", "-ERR [AUTH] no\r\n", false,
       "[USER joe][PASS bad][QUIT]"},
      {"user refused, PASS still sent", "+OK\r\n", "nobody", "pw", "-ERR who?\r\n", "-ERR\r\n", false,
       "[USER nobody][PASS pw][QUIT]"},
  };
  // Case is named explicitly because a lambda cannot be matched to the std::function parameter by
  // template deduction; the row count is still deduced from the table.
  ForEachRowAtOnce<Case>(cases, [](const Case& tc) {
    FakePop3 server(tc.Greeting, [&](const std::string& cmd) {
      if (cmd.rfind("USER ", 0) == 0) return tc.UserReply;
      if (cmd.rfind("PASS ", 0) == 0) return tc.PassReply;
      // The explicit std::string gives all three returns one type, which a lambda without a
      // declared return type needs.
      return std::string("+OK bye\r\n");
    });
    tPOP3client c;
    Open(c, server);
    c.UserName = tc.User;
    c.Password = tc.Pass;
    EXPECT_EQ(c.Login(), tc.WantOk) << tc.Name;
    c.Quit();
    // "bye" appears in no login reply, so this text shows that Quit read its own answer and not
    // one left over from USER or PASS.
    EXPECT_EQ(c.LastResponse, "+OK bye") << tc.Name;
    c.Disconnect();
    EXPECT_EQ(JoinCommands(server.Finish()), tc.WantCommands) << tc.Name;
  });
}

// Blanks, tabs and semicolons separate the numbers, and runs of them count once: "+OK 5;;77 extra"
// gives 5 and 77. A field that is not wholly a non-negative number counts as 0 without making the
// reply fail, so "+OK 7 12k" gives 7 and 0, and "+OK -3 10" gives 0 and 10.
TEST(Pop3Stat, RepliesAndTheirNumbers) {
  struct Case {
    std::string Reply;
    bool WantOk;
    int32_t WantCount, WantSize;
  } cases[] = {
      {"+OK 3 4711", true, 3, 4711},  {"+OK", true, 0, 0},         {"+OK 2\t\t900", true, 2, 900},
      {"+OK 5;;77 extra", true, 5, 77}, {"+OK x 12", true, 0, 12},   {"+OK 7 12k", true, 7, 0},
      {"-ERR locked", false, 0, 0},     {"+OK -3 10", true, 0, 10},
  };
  ForEachRowAtOnce<Case>(cases, [](const Case& tc) {
    FakePop3 server("+OK\r\n", [&](const std::string& cmd) {
      return cmd == "STAT" ? tc.Reply + "\r\n" : std::string("+OK\r\n");
    });
    tPOP3client c;
    Open(c, server);
    // Starting from -1 shows that Stat writes both values even when refused; zeros here would hide
    // an output left untouched.
    int32_t count = -1, size = -1;
    EXPECT_EQ(c.Stat(count, size), tc.WantOk) << tc.Reply;
    EXPECT_EQ(count, tc.WantCount) << tc.Reply << ": got count " << count << ", want " << tc.WantCount;
    EXPECT_EQ(size, tc.WantSize) << tc.Reply << ": got size " << size << ", want " << tc.WantSize;
    c.Disconnect();
  });
}

// A server with the given messages (raw, already dot-stuffed, each ending
// in ".\r\n").
FakePop3::ReplyFn Mailbox(std::vector<std::string> messages) {
  // The messages are captured by copy, since the returned function is called long after the
  // parameter is gone.
  return [messages](const std::string& cmd) -> std::string {
    if (cmd.rfind("RETR ", 0) == 0) {
      size_t n = std::stoul(cmd.substr(5));
      // Message numbers start at 1 while the vector starts at 0: "RETR 1" sends messages[0], and 0
      // or a number past the end is refused.
      if (n < 1 || n > messages.size()) return "-ERR no such message\r\n";
      return "+OK message follows\r\n" + messages[n - 1];
    }
    if (cmd.rfind("LIST ", 0) == 0) {
      size_t n = std::stoul(cmd.substr(5));
      if (n < 1 || n > messages.size()) return "-ERR no such message\r\n";
      // The size is that of the raw string, stuffed dots and end line included: "x\r\n.\r\n" is
      // listed as 6 bytes, three for the line and three for the end.
      return "+OK " + std::to_string(n) + " " + std::to_string(messages[n - 1].size()) + "\r\n";
    }
    if (cmd.rfind("DELE ", 0) == 0) return "+OK deleted\r\n";
    return "+OK\r\n";  // QUIT and the rest
  };
}

TEST(Pop3Retrieve, MessageTextAsStored) {
  const std::string longLine(4000, 'L');
  struct Case {
    const char* Name;
    // In the dot-stuffing row "..", "..x" and ".y" each lose their first dot and become ".", ".x"
    // and "y"; the line that is a single dot ends the message and is not stored.
    std::string Raw;   // as the server sends it
    std::string Want;  // the buffer's text
  } cases[] = {
      {"plain", "Subject: hi\r\n\r\nbody\r\n.\r\n", "Subject: hi\r\n\r\nbody\r\n"},
      {"dot-stuffing", "..\r\n..x\r\n.y\r\nend\r\n.\r\n", ".\r\n.x\r\ny\r\nend\r\n"},
      {"empty body lines", "A\r\n\r\n\r\nB\r\n.\r\n", "A\r\n\r\n\r\nB\r\n"},
      {"empty message", ".\r\n", ""},
      {"bare LF line ends", "A\nB\n.\n", "A\r\nB\r\n"},
      {"line longer than the read buffer", "x\r\n" + longLine + "\r\n.\r\n", "x\r\n" + longLine + "\r\n"},
      {"long line starting with a dot", ".." + longLine + "\r\n.\r\n", "." + longLine + "\r\n"},
      // A NUL would end the text at once: it becomes a blank.
      {"NUL bytes", std::string("a\0b\r\n\0\r\nend\r\n.\r\n", 17), "a b\r\n \r\nend\r\n"},
  };
  ForEachRowAtOnce<Case>(cases, [](const Case& tc) {
    FakePop3 server("+OK\r\n", Mailbox({tc.Raw, "second\r\n.\r\n"}));
    tPOP3client c;
    Open(c, server);
    auto owned = std::make_unique<MessageTextType>();
    MessageTextType& buffer = *owned;
    EXPECT_EQ(c.Retrieve(1, buffer), RetrieveResult::Complete) << tc.Name;
    EXPECT_EQ(buffer.Text(), tc.Want) << tc.Name;
    // The dialogue stays in step: the next message comes out whole.
    EXPECT_EQ(c.Retrieve(2, buffer), RetrieveResult::Complete) << tc.Name;
    EXPECT_EQ(buffer.Text(), "second\r\n") << tc.Name;
    c.Disconnect();
  });
}

TEST(Pop3Retrieve, RefusedLeavesTheBufferEmpty) {
  FakePop3 server("+OK\r\n", Mailbox({"x\r\n.\r\n"}));
  tPOP3client c;
  Open(c, server);
  MessageTextType buffer;
  // A successful retrieval first, so that the buffer holds text which the refused one then has to
  // clear.
  ASSERT_EQ(c.Retrieve(1, buffer), RetrieveResult::Complete);
  EXPECT_EQ(c.Retrieve(9, buffer), RetrieveResult::Refused);
  EXPECT_EQ(buffer.Text(), "");
  EXPECT_EQ(c.LastResponse, "-ERR no such message");
  // The refusal is out of the input: the next replies belong to their commands.
  EXPECT_TRUE(c.Delete(1));
  int64_t size = 0;
  EXPECT_TRUE(c.ListSize(1, size));
  EXPECT_EQ(size, 6);
  EXPECT_FALSE(c.ListSize(4, size));
  c.Quit();
  // If the dialogue were one reply behind, the refusal of LIST 4 would stand here instead.
  EXPECT_EQ(c.LastResponse, "+OK");
  c.Disconnect();
  EXPECT_EQ(JoinCommands(server.Finish()), "[RETR 1][RETR 9][DELE 1][LIST 1][LIST 4][QUIT]");
}

TEST(Pop3Retrieve, OverTheLimitIsCutAtAWholeLineAndReportedTooLarge) {
  const std::string line(998, 'z');
  // Each line is 998 characters plus CR LF, 1000 bytes. With a limit of 5 MiB (5242880) this makes
  // 5242 + 10 = 5252 lines, ten more than fit.
  const size_t lines = kMessageTextLimit / (line.size() + 2) + 10;
  std::string big;
  big.reserve(lines * 1000 + 3);
  for (size_t i = 0; i < lines; ++i) big += line + "\r\n";
  big += ".\r\n";
  FakePop3 server("+OK\r\n", Mailbox({big, "small\r\n.\r\n"}));
  tPOP3client c;
  Open(c, server);
  auto buffer = std::make_unique<MessageTextType>();
  EXPECT_EQ(c.Retrieve(1, *buffer), RetrieveResult::TooLarge);
  std::string_view text = buffer->Text();
  EXPECT_LE(text.size(), kMessageTextLimit);
  EXPECT_EQ(text.size() % 1000, 0u) << "cut in the middle of a line: " << text.size() << " bytes";
  // Together with the two checks above: less than one line of room is left, so the cut came no
  // earlier than needed. For 5 MiB the text is 5242000 bytes.
  EXPECT_GT(text.size(), kMessageTextLimit - 1000);
  // The count goes on after the buffer is full and leaves out the end line: 5252 lines give
  // 5252000 bytes.
  EXPECT_EQ(c.LastRetrieveBytes, lines * 1000);
  // The buffer has a byte beyond the limit, which must stay NUL so that the text is terminated
  // however full it gets.
  EXPECT_EQ(buffer->Data()[kMessageTextLimit], '\0');
  // The rest of the big message was read away: the next reply is the right one.
  EXPECT_EQ(c.Retrieve(2, *buffer), RetrieveResult::Complete);
  EXPECT_EQ(buffer->Text(), "small\r\n");
  c.Disconnect();
}

TEST(Pop3Retrieve, EndingEarlyIsNeverComplete) {
  struct Case {
    const char* Name;
    std::string Raw;  // what comes after "+OK"
    bool Close;       // the server drops the connection after it
    bool Abort;       // OnAbort says yes
    RetrieveResult Want;
  } cases[] = {
      {"connection lost mid-message", "Subject: x\r\n\r\nhalf a bo", true, false, RetrieveResult::ConnectionLost},
      {"connection lost after whole lines", "Subject: x\r\n\r\nline\r\n", true, false,
       RetrieveResult::ConnectionLost},
      {"server falls silent", "Subject: x\r\n\r\nline\r\n", false, false, RetrieveResult::TimedOut},
      {"Escape pressed", "Subject: x\r\n", false, true, RetrieveResult::Aborted},
  };
  ForEachRowAtOnce<Case>(cases, [](const Case& tc) {
    FakePop3 server("+OK\r\n", [&](const std::string& cmd) -> std::string {
      if (cmd != "RETR 1") return "+OK\r\n";
      // Without "<close>" the server keeps the connection open and waits for another command, so
      // the client sees silence and not a lost connection.
      return "+OK\r\n" + tc.Raw + (tc.Close ? "<close>" : "");
    });
    tPOP3client c;
    // Shortened from 120 s and 2 s. The poll must stay well below the idle limit: in the Escape
    // row the server is silent too, and only the question at 100 ms comes before the timeout at
    // 400 ms.
    c.IdleLimitMs = 400;
    c.AbortPollMs = 100;
    int asked = 0;
    c.OnAbort = [&] {
      ++asked;
      return tc.Abort;
    };
    Open(c, server);
    auto owned = std::make_unique<MessageTextType>();
    MessageTextType& buffer = *owned;
    RetrieveResult got = c.Retrieve(1, buffer);
    EXPECT_EQ(got, tc.Want) << tc.Name << ": got " << RetrieveResultText(got) << ", want "
                            << RetrieveResultText(tc.Want);
    if (tc.Abort) {
      // The first yes must end the retrieval without asking again.
      EXPECT_EQ(asked, 1) << tc.Name;
    }
    c.Disconnect();
  });
}

}  // namespace

namespace {

FakePop3::ReplyFn ListingMailbox(std::vector<std::string> messages, bool pipelining) {
  auto plain = Mailbox(messages);
  return [=](const std::string& cmd) -> std::string {
    // Compared as whole commands: "LIST 1" does not match and goes on to the plain mailbox.
    if (cmd == "UIDL" || cmd == "LIST") {
      std::string out = "+OK\r\n";
      for (size_t n = 1; n <= messages.size(); ++n)
        out += std::to_string(n) + " " + (cmd == "UIDL" ? "id-" + std::to_string(n) : std::to_string(messages[n - 1].size())) + "\r\n";
      return out + ".\r\n";
    }
    // The capability is in lower case here, so CanPipeline has to recognise it regardless of case.
    if (cmd == "CAPA") return pipelining ? "+OK\r\nUIDL\r\npipelining\r\n.\r\n" : "+OK\r\nUIDL\r\n.\r\n";
    return plain(cmd);
  };
}

TEST(Pop3Session, ListingsOnceAndTheNextRetrieveGoesWithTheDele) {
  FakePop3 server("+OK\r\n", ListingMailbox({"one\r\n.\r\n", "two\r\n.\r\n"}, true));
  tPOP3client c;
  Open(c, server);
  std::map<int32_t, std::string> ids;
  std::map<int32_t, int64_t> sizes;
  ASSERT_TRUE(c.UniqueIds(ids));
  ASSERT_TRUE(c.ListSizes(sizes));
  EXPECT_EQ(ids, (std::map<int32_t, std::string>{{1, "id-1"}, {2, "id-2"}}));
  EXPECT_EQ(sizes, (std::map<int32_t, int64_t>{{1, 8}, {2, 8}}));
  EXPECT_TRUE(c.CanPipeline());
  auto buffer = std::make_unique<MessageTextType>();
  ASSERT_EQ(c.Retrieve(1, *buffer), RetrieveResult::Complete);
  EXPECT_EQ(buffer->Text(), "one\r\n");
  // This sends DELE 1 and RETR 2 together. The Retrieve(2) that follows must use the request
  // already sent; a second one would appear as another [RETR 2] in the command list below.
  EXPECT_TRUE(c.DeleteAndRequest(1, 2));
  ASSERT_EQ(c.Retrieve(2, *buffer), RetrieveResult::Complete);
  EXPECT_EQ(buffer->Text(), "two\r\n") << "only what the last message used was cleared, and no more";
  EXPECT_EQ(buffer->Data()[5], '\0');
  EXPECT_TRUE(c.Delete(2));
  EXPECT_TRUE(c.Quit());
  c.Disconnect();
  EXPECT_EQ(JoinCommands(server.Finish()), "[UIDL][LIST][CAPA][RETR 1][DELE 1][RETR 2][DELE 2][QUIT]");
}

TEST(Pop3Session, NoPipeliningWithoutTheCapability) {
  FakePop3 server("+OK\r\n", ListingMailbox({"one\r\n.\r\n"}, false));
  tPOP3client c;
  Open(c, server);
  EXPECT_FALSE(c.CanPipeline());
  c.Disconnect();
}

TEST(Pop3Session, StreamsWithoutEndAreGivenUp) {
  struct Case {
    const char* Name;
    bool Listing;
  } cases[] = {{"retrieval", false}, {"listing", true}};
  ForEachRowAtOnce<Case>(cases, [](const Case& tc) {
    ScriptedPeer peer([](PeerConnection& p) {
      p.Send("+OK\r\n");
      // The flood waits for the client's command; sent earlier, it would be swallowed by the flush
      // that discards the greeting.
      p.ReadLine();
      std::string lines;
      for (int i = 0; i < 2000; ++i) lines += std::to_string(i) + " and on and on and on\r\n";
      p.Send("+OK here it comes\r\n");
      // About 5 MB without an end line: far past the limits set below.
      for (int k = 0; k < 100; ++k) p.Send(lines);
      // Holding the connection open keeps the end from being reported as ConnectionLost.
      p.WaitForClose();
    });
    tPOP3client c;
    std::string err;
    ASSERT_TRUE(c.ConnectToServer("127.0.0.1", peer.Port(), err)) << err;
    c.WaitForLine();
    c.FlushInput();
    // One block is 2000 lines or 52890 bytes, so the byte limit is passed in the fourth block and
    // the line limit in the third. The defaults, 64 MiB and 1000000 lines, would let all 100
    // blocks through.
    c.StreamLimitBytes = 200000;
    c.ListingLineLimit = 5000;
    const uint64_t start = MonotonicMilliseconds();
    if (tc.Listing) {
      std::map<int32_t, int64_t> sizes;
      EXPECT_FALSE(c.ListSizes(sizes)) << tc.Name;
    } else {
      auto buffer = std::make_unique<MessageTextType>();
      EXPECT_EQ(c.Retrieve(1, *buffer), RetrieveResult::Endless) << tc.Name;
    }
    // Far below the default idle limit of 120 s, so a client that merely waited for silence would
    // fail here.
    EXPECT_LT(MonotonicMilliseconds() - start, 30000u) << tc.Name;
    c.Disconnect();
  });
}

}  // namespace
