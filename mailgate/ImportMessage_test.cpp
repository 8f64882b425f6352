// The header mapping of imported mail: known fields, kludge lines of at most
// 70 characters and the 6000-line limit.
#include "mailgate/ImportMessage.h"

#include <gtest/gtest.h>

namespace {

// Each piece is checked against the exact parts expected. Joined together, the parts give the
// piece back, since a cut keeps its break character at the end of the left part.
TEST(SplitKludgeParts, CutsAfterBreakCharacters) {
  // Exactly at the limit: the splitting loop runs only while more than 70 characters are left, so
  // this piece stays whole.
  std::string seventy(70, 'a');
  // Over the limit but with no break character, so it comes back as one part of 90 instead of
  // being cut inside a word.
  std::string noBreak(90, 'b');
  struct Case {
    std::string piece;
    std::vector<std::string> want;
  } cases[] = {
      {"X-Mailer: mutt", {"X-Mailer: mutt"}},
      {seventy, {seventy}},
      {noBreak, {noBreak}},
      // Break at position 70 exactly: the part is 70 long.
      {std::string(69, 'c') + " " + "tail", {std::string(69, 'c') + " ", "tail"}},
      // The last break at or before 70 wins, not the first.
      {"aa bb" + std::string(60, 'd') + ",e" + std::string(20, 'f'),
       {"aa bb" + std::string(60, 'd') + ",", "e" + std::string(20, 'f')}},
      // A break after 70 does not count.
      {std::string(75, 'g') + ".h", {std::string(75, 'g') + ".h"}},
      {std::string(10, 'i') + ")" + std::string(69, 'j') + "?" + std::string(65, 'k'),
       {std::string(10, 'i') + ")", std::string(69, 'j') + "?", std::string(65, 'k')}},
  };
  // In the last case the first cut falls after the ")" at 11. The remaining 135 characters are
  // searched afresh and cut after the "?" at their position 70, which leaves 65.
  for (const auto& c : cases) EXPECT_EQ(SplitKludgeParts(c.piece), c.want) << c.piece;
}

TEST(MapMessageText, HeaderFieldsAndKludges) {
  std::string received = "Received: from mail.example.org (mail.example.org [192.0.2.1]) by bbs.example.org with ESMTP id 1234";
  // The cut positions expected below depend on this length, so a changed host name or id must fail
  // here first.
  ASSERT_EQ(received.size(), 100u);
  std::string text = "From: Ann <ann@example.org>\r\n"
                     "To: Night Owl <night.owl@bbs>\r\n"
                     "Subject: Greetings\r\n"
                     "Path: somewhere!else\r\n"
                     "Date: Tue, 22 Dec 2026 04:00:00 +0000\r\n"
                     "Message-id: <1@example.org>\r\n"
                     "X-Mailer: test\r\n" +
                     received + "\r\n"
                     "\r\n"
                     "Hello\r\n\r\n..and bye\r\n";
  // The default subject differs from the mail's own, which shows that a "Subject: " line replaces
  // it.
  MappedMessage m = MapMessageText(text, "night owl");
  EXPECT_EQ(m.From, "Ann <ann@example.org>");
  EXPECT_EQ(m.Subject, "Greetings");
  EXPECT_EQ(m.Date, "Tue, 22 Dec 2026 04:00:00 +0000");
  EXPECT_EQ(m.MessageId, "<1@example.org>");
  // The 100-character line comes back as 70, 9 and 21 characters. SplitKludgeParts cuts after the
  // dot at position 70 but would leave a rest of 30 whole, so the break at 79 comes from the line
  // being read in pieces. The "To:" and "Path: " lines leave no trace here.
  std::vector<std::string> want = {
      "\x01X-Mailer: test",
      "\x01" + received.substr(0, 70),
      "\x01" + received.substr(70, 9),
      "\x01" + received.substr(79),
      "Hello", "", "..and bye"};
  EXPECT_EQ(m.Lines, want);
}

// Text from the Internet never forges a kludge line or splits a line: byte 1
// becomes "@", a CR or NUL inside a line a blank; only the kludges made from
// header lines start with byte 1.
TEST(MapMessageText, HostileBytesAreNeutralised) {
  // One literal below is split between \x01 and FMPT because a hex escape takes in all hex digits
  // that follow, and F is one.
  struct Case {
    const char* what;
    std::string text;
    std::string from, subject;
    std::vector<std::string> lines;
  } cases[] = {
      {"kludge lines in the body",
       "From: a@b\r\n\r\n\x01INTL 1:2/3 4:5/6\r\n\x01MSGID: 1:2/3 1\r\nok\x01\r\n", "a@b", "x",
       {"@INTL 1:2/3 4:5/6", "@MSGID: 1:2/3 1", "ok@"}},
      {"byte 1 in sender and subject", "From: Evil \x01MSGID <e@x>\r\nSubject: \x01" "FMPT 3\r\n\r\nb\r\n",
       "Evil @MSGID <e@x>", "@FMPT 3", {"b"}},
      {"byte 1 inside a header that becomes a kludge", "X-Evil: \x01INTL 1:1/1\r\n\r\nb\r\n", kUnknownSender, "x",
       {"\x01X-Evil: @INTL 1:1/1", "b"}},
      {"stray CR in a header line", "Subject: one\rtwo\r\nFrom: ann@x\r\nX-A: 1\r\n\r\nbody\r\n", "ann@x",
       "one two", {"\x01X-A: 1", "body"}},
      {"stray CR in body lines", "From: a@b\r\n\r\nline one\rstill one\r\nline two\r\r\nthree\r\n", "a@b", "x",
       {"line one still one", "line two", "three"}},
  };
  for (const auto& c : cases) {
    // "x" is the default subject, so a case expecting "x" has no subject line of its own.
    MappedMessage m = MapMessageText(c.text, "x");
    EXPECT_EQ(m.From, c.from) << c.what;
    EXPECT_EQ(m.Subject, c.subject) << c.what;
    EXPECT_EQ(m.Lines, c.lines) << c.what;
  }
}

TEST(MapMessageText, Defaults) {
  MappedMessage m = MapMessageText("X-Only: header\r\n\r\nbody\r\n", "sysop");
  EXPECT_EQ(m.From, "QorBBS (unknown sender)");
  EXPECT_EQ(m.Subject, "sysop");
  EXPECT_EQ(m.Date, "");
  EXPECT_EQ(m.Lines, (std::vector<std::string>{"\x01X-Only: header", "body"}));
}

// The empty "Path: " line ends the header and is dropped itself. What follows is body, so
// "Subject: late" is stored without byte 1, and the blank line, no longer the header's end, is
// kept as an empty line.
TEST(MapMessageText, EmptyPathEndsHeader) {
  MappedMessage m = MapMessageText("Path: \r\nSubject: late\r\n\r\nbody\r\n", "x");
  EXPECT_EQ(m.Subject, "x");
  EXPECT_EQ(m.Lines, (std::vector<std::string>{"Subject: late", "", "body"}));
}

// The limit counts kludge and body lines together: 2 from the header leave room for 5998 of the
// body, numbered 0 to 5997. The blank line between them takes no place.
TEST(MapMessageText, SixThousandLinesInAll) {
  std::string text = "X-One: 1\r\nX-Two: 2\r\n\r\n";
  for (int i = 0; i < 7000; ++i) text += "line " + std::to_string(i) + "\r\n";
  MappedMessage m = MapMessageText(text, "x");
  ASSERT_EQ(m.Lines.size(), 6000u);
  EXPECT_EQ(m.Lines[1], "\x01X-Two: 2");
  EXPECT_EQ(m.Lines.back(), "line 5997");
}

}  // namespace
