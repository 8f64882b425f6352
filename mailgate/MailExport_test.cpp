// The pieces of an outgoing message: the kludge table, the header block and
// the disclaimer.
#include "mailgate/MailExport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

// After byte 1 the keyword must match as listed: CHRS is dropped with or without a blank after its
// colon, while CODEPAGE and TZUTC without that blank become visible. SEEN-BY has no byte 1 here
// and stays as text. Literals are split after \x01 where a hex digit follows, since "\x01C" would
// be read as one longer escape.
TEST(ClassifyLine, KludgeTable) {
  struct Case {
    std::string Line;
    KludgeAction Want;
  } cases[] = {
      {"\x01MSGID: 2:280/1 12345678", KludgeAction::Drop},
      {"\x01msgid: lower case", KludgeAction::Drop},
      {"\x01PID: Editor", KludgeAction::Drop},
      {"\x01TID: Tosser", KludgeAction::Drop},
      {"\x01" "CHRS: IBMPC 2", KludgeAction::Drop},
      {"\x01" "CHRS:IBMPC 2", KludgeAction::Drop},
      {"\x01" "CODEPAGE: 437", KludgeAction::Drop},
      {"\x01" "CODEPAGE:437", KludgeAction::Visible},
      {"\x01TZUTC: 0100", KludgeAction::Drop},
      {"\x01TZUTC:0100", KludgeAction::Visible},
      {"\x01REPLY: 2:280/1 1", KludgeAction::Drop},
      {"\x01REPLYTO 2:280/1 uucp", KludgeAction::Visible},
      {"\x01" "FLAGS DIR", KludgeAction::Visible},
      {"plain text", KludgeAction::Keep},
      {"", KludgeAction::Keep},
      {"SEEN-BY: 280/1", KludgeAction::Keep},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyLine(c.Line), c.Want) << c.Line.substr(1);
  EXPECT_EQ(VisibleKludge("\x01TZUTC:0100"), "(TZUTC:0100)");
}

TEST(AppendHeaderBlock, FieldsFromTheBbsNeverBreakALine) {
  // A fixed zone keeps the expected "14:30:00 GMT" the same on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  OutgoingHeader h;
  h.DateText = "03-05-02";
  h.TimeText = "14:30";
  h.FromName = "Ann \"Q\" \x01Lee";
  // CR and LF become one blank each, so the RCPT text stays inside the To line.
  h.ToName = "victim@example.org\r\nRCPT TO:<x@evil>";
  // The length 9 is needed because a plain literal would end at the zero byte; that byte and 0x7f
  // both come out as blanks.
  h.Subject = std::string("Hi\0there\x7f", 9);
  h.Orig.Zone = 2;
  h.Orig.Net = 280;
  h.Orig.Node = 1;
  std::string text;
  AppendHeaderBlock(h, "bbs.example", text);
  EXPECT_EQ(text,
            "Date: Tue, 05 Mar 2002 14:30:00 GMT\r\n"
            "From: \"Ann 'Q'  Lee\" <ann._q_. lee@bbs.example>\r\n"
            "To: victim@example.org  RCPT TO:<x@evil>\r\n"
            "X-Mailer: QorBBS/OS2 v0.10.rc1\r\n"
            "Subject: Hi there \r\n"
            "\r\n");
  // A line longer than 255 characters keeps its end.
  std::string t;
  AppendLine(std::string(300, 'a'), t);
  EXPECT_EQ(t, std::string(300, 'a') + "\r\n");
}

TEST(Disclaimer, AddedWithItsSeparatorOrLogged) {
  TempDir dir;
  TestConfiguration cfg(dir.Path());
  cfg.Install();
  // CR LF and bare LF both come out as CR LF, and the leading dot is not doubled.
  dir.Write("disc.txt", "-- \r\nSent from the BBS\n.dot\n");
  std::string text = "body\r\n";
  Disclaimer(dir.File("disc.txt")).AppendTo(text);
  EXPECT_EQ(text, "body\r\n\r\n-- \r\nSent from the BBS\r\n.dot\r\n");

  text = "body\r\n";
  Disclaimer("").AppendTo(text);
  EXPECT_EQ(text, "body\r\n");

  Disclaimer missing(dir.File("none.txt"));
  text = "body\r\n";
  missing.AppendTo(text);
  missing.AppendTo(text);
  // Each call adds the blank separator line even though the file is missing.
  EXPECT_EQ(text, "body\r\n\r\n\r\n");
  std::string log = dir.Read("system.log");
  size_t first = log.find("Unable to open disclaimer file, " + dir.File("none.txt"));
  // Without a first hit, first + 1 would wrap to 0 and the next search would start over.
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Unable to open disclaimer file", first + 1), std::string::npos) << "logged each time";
}

}  // namespace
