// The command processor without a socket: every command line gets exactly
// one reply, the POST reader keeps in step whatever the article holds, and
// the line assembler keeps lines whole.
#include <gtest/gtest.h>

#include "net/LineAssembler.h"
#include "tests/support/NewsTestSystem.h"
#include "server/NntpSession.h"

namespace {

// The status lines of Out (lines of a multi-line reply removed).
std::vector<std::string> StatusLines(const std::string& Out) {
  std::vector<std::string> lines;
  // True from a status line that announces text up to the lone "."; a stuffed ".." line does not
  // end the text.
  bool inText = false;
  size_t start = 0;
  while (start < Out.size()) {
    size_t end = Out.find("\r\n", start);
    std::string line = Out.substr(start, end - start);
    start = end + 2;
    if (inText) {
      if (line == ".") inText = false;
      continue;
    }
    lines.push_back(line);
    const std::string code = line.substr(0, 3);
    // 211 is two kinds of reply: GROUP's "211 2 1 3 qor.general" is a single line, and only one
    // ending in the 13 characters " list follows" brings text.
    inText = code == "100" || code == "101" || code == "215" || code == "220" || code == "221" || code == "222" ||
             code == "224" || code == "225" || code == "230" || code == "231" ||
             (code == "211" && line.size() > 13 && line.substr(line.size() - 13) == " list follows");
  }
  return lines;
}

// Each session test starts logged out, with area 1 holding message 1, public, and message 2,
// private to Night Owl, so the first article posted there becomes number 3.
class SessionTest : public ::testing::Test {
 protected:
  NewsTestSystem Sys{{{1, "General", "qor.general"}, {2, "Closed", "qor.closed", 3, true, 0, 50}},
                     1u << kServerCountPosts};
  std::unique_ptr<NntpSession> Session;
  void SetUp() override {
    Sys.Write(1, "Night Owl", "All", "Hello", {"text"});
    Sys.Write(1, "Sysop", "Night Owl", "Private", {"secret"}, true);
    Sys.AddUser("Night Owl", "owl", 100);
    NntpSessionSettings s;
    s.IpAddress = "127.0.0.1";
    s.FailedLoginDelayMs = 0;
    Session = std::make_unique<NntpSession>(s);
  }
  // The string is new for each call, so the result is this line's reply alone; empty means no
  // reply.
  std::string Send(const std::string& Line) {
    std::string out;
    Session->HandleLine(Line, out);
    return out;
  }
};

// One session runs the whole list, so the order matters: commands are tried before any group is
// selected, inside an open and a closed group, and around a failed and a good login. QUIT must
// stay last because it ends the session.
TEST_F(SessionTest, EveryCommandGetsExactlyOneReply) {
  const char* const commands[] = {
      "MODE READER", "LIST", "LIST OVERVIEW.FMT", "NEWGROUPS 1 2", "HELP", "SLAVE", "IHAVE <a@b>",
      "NEWNEWS x", "XCRASH", "bogus", "ARTICLE", "NEXT", "LAST", "XOVER", "GROUP", "GROUP no.such",
      "group Qor.General", "ARTICLE", "ARTICLE 0", "ARTICLE 2", "ARTICLE 99", "HEAD x", "BODY 1",
      "STAT <nope>", "NEXT", "NEXT", "LAST", "LAST", "XOVER 1-", "XOVER -", "XOVER 5-1", "GROUP qor.closed",
      "ARTICLE 1", "XOVER 1-", "NEXT", "AUTHINFO", "AUTHINFO FOO", "AUTHINFO PASS x", "AUTHINFO USER Night Owl",
      "AUTHINFO PASS bad", "AUTHINFO USER Night Owl", "AUTHINFO PASS OWL", "AUTHINFO USER again", "XCRASH",
      "QUIT"};
  for (const char* c : commands) {
    const std::string out = Send(c);
    // A count of 0 catches a silent command, 2 or more a double reply or text under a code that
    // StatusLines does not know.
    EXPECT_EQ(StatusLines(out).size(), 1u) << c << " -> " << out;
  }
  EXPECT_TRUE(Session->Ended());
  EXPECT_TRUE(Send("").empty());
}

TEST_F(SessionTest, AFailedLoginLeavesNobodyBehind) {
  Send("AUTHINFO USER Night Owl");
  EXPECT_EQ(Send("AUTHINFO PASS wrong"), "482 Authentication rejected\r\n");
  EXPECT_FALSE(Session->IsAuthenticated());
  Send("GROUP qor.general");
  // Number 2 exists but is private; without a login it gets the same reply as a number that was
  // never used.
  EXPECT_EQ(Send("ARTICLE 2"), "423 No article with that number\r\n");
  // No new USER is sent: the rejected password does not clear the name given before, so PASS alone
  // is enough here.
  EXPECT_EQ(Send("AUTHINFO PASS owl"), "281 Authentication accepted\r\n");
  EXPECT_EQ(Send("ARTICLE 2").substr(0, 6), "220 2 ");
}

TEST_F(SessionTest, PostReaderKeepsInStep) {
  struct Case {
    std::vector<std::string> Lines;
    std::string Reply;
  } cases[] = {
      {{"From: a", "Newsgroups: qor.general", "Subject: ok", "", "body", "..dotted", "."}, "240 Article posted OK"},
      {{"From: a", "Newsgroups: qor.general", "Subject: no blank line", "."}, "240 Article posted OK"},
      {{"From: a", "Subject: no groups", "", "."}, "441 Posting failed"},
      {{"From: a", "Newsgroups: qor.closed", "Subject: closed", "", "x", "."}, "480 Authentication required"},
      {{"From: a", "Newsgroups: ,,nothing", "Subject: nowhere", "", "x", "."}, "441 Posting failed"},
      {{"Newsgroups: qor.general", "From: a", "Subject: line with a dot only", "", ".."}, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Send("POST"), "340 Send article to be posted. End with <CR-LF>.<CR-LF>\r\n");
    std::string out;
    for (const std::string& l : c.Lines) Session->HandleLine(l, out);
    if (c.Reply.empty()) {
      EXPECT_EQ(out, "");  // ".." is a body line "."; the article goes on
      Session->HandleLine(".", out);
      EXPECT_EQ(out, "240 Article posted OK\r\n");
    } else {
      EXPECT_EQ(out, c.Reply + "\r\n") << c.Lines[2];
    }
    // SLAVE gets its 202 only if the session is back to reading commands; a reader still inside
    // the article would take the line as text and stay silent.
    EXPECT_EQ(Send("SLAVE"), "202 Slave status noted\r\n");
  }
  // the oversized article is read to its "." and refused
  Send("POST");
  std::string out;
  for (const char* h : {"From: a", "Newsgroups: qor.general", "Subject: big", ""}) Session->HandleLine(h, out);
  const std::string line(1000, 'x');
  // Adds whole lines until the x's alone exceed kMessageTextLimit, whatever is counted for line
  // ends.
  for (size_t sent = 0; sent <= kMessageTextLimit; sent += line.size()) Session->HandleLine(line, out);
  EXPECT_EQ(out, "");
  Session->HandleLine(".", out);
  EXPECT_EQ(out, "441 Posting failed\r\n");

  Send("GROUP qor.general");
  EXPECT_EQ(Send("STAT 5").substr(0, 6), "223 5 ");  // three stored: 3, 4 and 5
  EXPECT_EQ(Send("STAT 6"), "423 No article with that number\r\n");
  // The id starts at offset 7, after "223 3 <". The posted "..dotted" was stored as ".dotted" and
  // gets its second dot back on the way out.
  const std::string stat = Send("STAT 3");
  EXPECT_EQ(Send("BODY 3"), "222 3 <" + stat.substr(7, stat.find('>') - 7) +
                                "> article retrieved - body follows\r\nbody\r\n..dotted\r\n.\r\n");
}

TEST_F(SessionTest, AGroupNamedOftenIsPostedOnceAndTooManyGroupsAreRefused) {
  auto post = [this](const std::string& groups) {
    Send("POST");
    std::string out;
    for (const std::string& l : {std::string("From: a"), "Newsgroups: " + groups, std::string("Subject: many"),
                                 std::string(), std::string("text"), std::string(".")})
      Session->HandleLine(l, out);
    return out;
  };
  std::string many = "qor.general";
  // Even turns add a blank and capitals, so the 10,001 names are one group only if compared
  // trimmed and without regard to case.
  for (int i = 0; i < 10000; ++i) many += i % 2 ? ",qor.general" : ", Qor.General";
  EXPECT_EQ(post(many), "240 Article posted OK\r\n");
  Send("GROUP qor.general");
  EXPECT_EQ(Send("STAT 3").substr(0, 6), "223 3 ");
  EXPECT_NE(Send("STAT 4").substr(0, 3), "223") << "one copy, not 10,001";

  std::string distinct = "qor.general";
  // 24 unknown names and the real one make 25: unknown groups count towards the limit but do not
  // fail the post while one group is known.
  for (int i = 1; i < 25; ++i) distinct += ",no.such" + std::to_string(i);
  EXPECT_EQ(post(distinct), "240 Article posted OK\r\n") << "25 groups are allowed";
  EXPECT_EQ(post(distinct + ",no.such25"), "441 Posting failed\r\n") << "26 are not";
  Send("GROUP qor.general");
  EXPECT_EQ(Send("STAT 4").substr(0, 6), "223 4 ");
  EXPECT_NE(Send("STAT 5").substr(0, 3), "223") << "the refused post stored nothing";
}

TEST_F(SessionTest, PostedTextForgesNoKludges) {
  // Byte 1 starts a kludge line in a BBS message: from a reader it is text.
  ASSERT_EQ(Send("POST").substr(0, 3), "340");
  std::string out;
  // The literals are split because a hex escape takes every hex digit after it: "\x01b" would be
  // the one byte 0x1b, and the F of FMPT would be swallowed too.
  for (const std::string& l : {std::string("From: a\x01" "b"), std::string("Newsgroups: qor.general"),
                               std::string("Subject: \x01" "INTL 1:1/1 2:2/2"), std::string(),
                               std::string("\x01" "INTL 1:1/1 2:2/2"), std::string("\x01" "FMPT 7"),
                               std::string("text"), std::string(".")})
    Session->HandleLine(l, out);
  ASSERT_EQ(out, "240 Article posted OK\r\n");
  Send("GROUP qor.general");
  const std::string body = Send("BODY 3");
  // Byte 1 is turned into "@", so the lines stay readable in the body but no longer start a
  // kludge.
  EXPECT_NE(body.find("\r\n@INTL 1:1/1 2:2/2\r\n@FMPT 7\r\ntext\r\n"), std::string::npos) << body;
  const std::string head = Send("HEAD 3");
  EXPECT_EQ(head.find('\x01'), std::string::npos) << head;
}

TEST_F(SessionTest, AGapServesNeitherNeighbour) {
  Sys.Write(1, "Night Owl", "All", "Third", {"three"});
  {
    std::unique_ptr<tMessageBase> base;
    ASSERT_TRUE(OpenMessageBase(base, "J" + Sys.BasePath(1)));
    base->SeekFrom(2);
    ASSERT_TRUE(base->Found());
    base->ReadHeader();
    base->DeleteMessage();
    CloseMessageBase(base);
  }
  // Message 2 was private to this user, so after the login a 423 means that it is gone, not
  // hidden.
  Send("AUTHINFO USER Night Owl");
  Send("AUTHINFO PASS owl");
  // Count, first and last: two messages remain though the numbers still run from 1 to 3.
  EXPECT_EQ(Send("GROUP qor.general"), "211 2 1 3 qor.general\r\n");
  EXPECT_EQ(Send("ARTICLE 2"), "423 No article with that number\r\n");
  EXPECT_EQ(Send("STAT 2"), "423 No article with that number\r\n");
  EXPECT_EQ(Send("NEXT").substr(0, 6), "223 3 ");
  const std::string over = Send("XOVER 1-3");
  EXPECT_EQ(over.substr(0, 32), "224 Overview information follows");
  EXPECT_NE(over.find("\r\n1\t"), std::string::npos);
  EXPECT_EQ(over.find("\r\n2\t"), std::string::npos);
  EXPECT_NE(over.find("\r\n3\t"), std::string::npos);
}

// Deletes message Number of the area's base, as a BBS node would.
void DeleteFromArea(NewsTestSystem& Sys, uint16_t Area, int32_t Number) {
  std::unique_ptr<tMessageBase> base;
  ASSERT_TRUE(OpenMessageBase(base, "J" + Sys.BasePath(Area)));
  base->SeekFrom(Number);
  ASSERT_TRUE(base->Found());
  base->ReadHeader();
  base->DeleteMessage();
  CloseMessageBase(base);
}

TEST_F(SessionTest, AGroupSelectedAgainCountsWhatOthersWroteMeanwhile) {
  EXPECT_EQ(Send("GROUP qor.general"), "211 2 1 2 qor.general\r\n");
  Sys.Write(1, "Night Owl", "All", "Third", {"three"});
  EXPECT_EQ(Send("GROUP qor.general"), "211 3 1 3 qor.general\r\n");
  DeleteFromArea(Sys, 1, 3);
  // The last number stays 3 after message 3 is deleted; only the count drops. Message 2 is counted
  // although this session, not logged in, may not read it.
  EXPECT_EQ(Send("GROUP qor.general"), "211 2 1 3 qor.general\r\n");
}

TEST_F(SessionTest, ABatchSeesWhatOthersWroteBeforeItAndAfterItsEnd) {
  Send("GROUP qor.general");
  // Messages added while a batch runs are seen by it...
  Session->BeginBatch();
  // Makes the batch use the area before the message is added, so STAT 3 below cannot succeed
  // merely because the area was first read afterwards.
  EXPECT_NE(Send("XOVER 1-").find("\r\n1\t"), std::string::npos);
  Sys.Write(1, "Night Owl", "All", "Added", {"added"});
  EXPECT_EQ(Send("STAT 3").substr(0, 6), "223 3 ");
  Session->EndBatch();
  // ...and what other programs change between batches by the next one.
  DeleteFromArea(Sys, 1, 1);
  DeleteFromArea(Sys, 1, 3);
  Session->BeginBatch();
  // No GROUP is sent in between: the new batch alone must drop what the first one saw of 1 and 3.
  EXPECT_EQ(Send("XOVER 1-").find("\r\n1\t"), std::string::npos);
  EXPECT_EQ(Send("STAT 1"), "423 No article with that number\r\n");
  EXPECT_EQ(Send("STAT 3"), "423 No article with that number\r\n");
  Session->EndBatch();
}

TEST(LineAssembler, WholeLinesAnyEndingAndNoCarriageReturnInside) {
  LineAssembler in;
  // A lone carriage return inside a line becomes a blank, giving "three x"; zero bytes are kept.
  const std::string bytes = std::string("one\r\ntwo\nthr") + "ee\rx\r\n\r\n" + std::string(5, '\0') + "\n";
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    in.Add(&c, 1);
    while (in.Next(line)) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three x", "", std::string(5, '\0')}));
  const std::string huge(LineAssembler::kMaxLine + 10, 'h');
  in.Add(huge.data(), huge.size());
  // A line longer than kMaxLine comes out in pieces: the first at once without a line end, the 10
  // bytes left only after the newline.
  ASSERT_TRUE(in.Next(line));
  EXPECT_EQ(line.size(), LineAssembler::kMaxLine);
  EXPECT_FALSE(in.Next(line));
  in.Add("\n", 1);
  ASSERT_TRUE(in.Next(line));
  EXPECT_EQ(line, std::string(10, 'h'));
}

}  // namespace
