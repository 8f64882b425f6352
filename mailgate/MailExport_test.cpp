// The pieces of an outgoing message: sender addresses, the Date text with
// the host's offset, the kludge table, header texts and the disclaimer.
#include "mailgate/MailExport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

// The arguments come in the order of the written form 2:280/1.0, while the expected addresses name
// the same parts from point to zone, as in p0.f1.n280.z2.
NetAddress Addr(uint16_t z, uint16_t n, uint16_t f, uint16_t p) {
  NetAddress a{};
  a.Zone = z;
  a.Net = n;
  a.Node = f;
  a.Point = p;
  return a;
}

TEST(MakeMailAddress, Forms) {
  // The cases with an empty Domain expect the default gateway domain, so a value inherited from
  // the environment would make them fail.
  unsetenv(kFtnDomainVariable);
  // One letter may become two: \xE1 yields "ss", so "\x8Erger \xE1e" ends as arger.sse. That
  // literal is split before its last "e" because a hex escape takes in all hex digits that follow
  // it.
  struct Case {
    std::string Name, Domain;
    NetAddress Orig;
    std::string Want;
  } cases[] = {
      {"Mail Admin", "bbs.example", Addr(2, 280, 1, 0), "mail.admin@bbs.example"},
      {"Mail Admin", "", Addr(2, 280, 1, 0), "Mail.Admin@p0.f1.n280.z2.fidonet.org"},
      {"Pat", "", Addr(1, 2, 3, 4), "Pat@p4.f3.n2.z1.fidonet.org"},
      {"already@there.org", "bbs.example", Addr(2, 280, 1, 0), "already@there.org"},
      // Code-page-437 letters become base letters; what an address may not hold becomes "_".
      {"J\x81rgen M\x94ller", "bbs.example", Addr(2, 280, 1, 0), "jurgen.moller@bbs.example"},
      {"\x8E" "rger \xE1" "e", "bbs.example", Addr(2, 280, 1, 0), "arger.sse@bbs.example"},
      {"Bob (\xB0) Smith", "bbs.example", Addr(2, 280, 1, 0), "bob.___.smith@bbs.example"},
      // Control characters stay visible as blanks, so the sender is refused.
      {"Eve\r\nRCPT TO", "bbs.example", Addr(2, 280, 1, 0), "eve  rcpt.to@bbs.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeMailAddress(c.Name, c.Domain, c.Orig), c.Want) << c.Name;
  // The variable is set only after the loop has made addresses with the default domain, so this
  // call also shows that it is read again later and not kept from its first use.
  setenv(kFtnDomainVariable, "ftn.example", 1);
  EXPECT_EQ(MakeMailAddress("Mail Admin", "", Addr(2, 280, 1, 0)), "Mail.Admin@p0.f1.n280.z2.ftn.example");
  unsetenv(kFtnDomainVariable);
}

// The first name goes through the path that builds an address and the second, which holds "@",
// through the one that takes the name as it is; both must replace control characters. A replaced
// character stays a blank, whereas a blank typed in the name becomes a dot.
TEST(MakeMailAddress, ControlCharactersBecomeBlanks) {
  EXPECT_EQ(MakeMailAddress("E\rve", "x.org", Addr(2, 280, 1, 0)), "e ve@x.org");
  EXPECT_EQ(MakeMailAddress("e\nv@x.org", "", Addr(2, 280, 1, 0)), "e v@x.org");
}

TEST(InternetDate, WeekdayAndHostOffset) {
  // POSIX zone strings count hours west of Greenwich, so CET-1 means +0100. January and July fall
  // on either side of the CEST rule and give +0100 and +0200 for one zone; IST-5:30 covers an
  // offset that is not a whole hour.
  struct Case {
    const char* Tz;
    std::string Date, Time, Want;
  } cases[] = {
      {"UTC", "03-05-02", "14:30", "Tue, 05 Mar 2002 14:30:00 GMT"},
      {"UTC", "12-31-99", "23:59", "Fri, 31 Dec 1999 23:59:00 GMT"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "01-15-26", "08:00", "Thu, 15 Jan 2026 08:00:00 +0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "07-15-26", "08:00", "Wed, 15 Jul 2026 08:00:00 +0200"},
      {"EST5EDT,M3.2.0,M11.1.0", "12-22-26", "10:15", "Tue, 22 Dec 2026 10:15:00 -0500"},
      {"IST-5:30", "02-29-24", "00:00", "Thu, 29 Feb 2024 00:00:00 +0530"},
  };
  const char* old = std::getenv("TZ");
  // The value is copied at once because the pointer from getenv may no longer be valid after the
  // setenv calls in the loop.
  std::string saved = old ? old : "";
  for (const Case& c : cases) {
    setenv("TZ", c.Tz, 1);
    // The C library takes up a changed TZ for certain only after tzset.
    tzset();
    EXPECT_EQ(InternetDate(c.Date, c.Time), c.Want) << c.Tz;
  }
  // An unset TZ is removed again and not set to an empty text, since the two can select different
  // zones.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(ClassifyLine, KludgeTable) {
  // The colon and what follows it count: REPLY: is dropped but REPLYTO is shown, and TZUTC: is
  // dropped only with a blank after it, while CHRS: is dropped either way. "\x01" stands apart
  // from CHRS, CODEPAGE and FLAGS because their first letters are hex digits and would join the
  // escape.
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
  setenv("TZ", "UTC", 1);
  tzset();
  OutgoingHeader h;
  h.DateText = "03-05-02";
  h.TimeText = "14:30";
  // In the display name the double quotes become single ones, so they can't end the quoted text
  // early; in the address they become "_". Byte 1 becomes a blank in both, hence the two blanks
  // before Lee in the one and "_. lee" in the other.
  h.FromName = "Ann \"Q\" \x01Lee";
  h.ToName = "victim@example.org\r\nRCPT TO:<x@evil>";
  // The length is given because the text would otherwise end at the NUL; the nine characters
  // include the NUL and the final 127.
  h.Subject = std::string("Hi\0there\x7f", 9);
  h.Orig = Addr(2, 280, 1, 0);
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
  // The endings are mixed on purpose: CR LF and bare LF must both come out as CR LF. The line
  // ".dot" must keep its single dot at this stage.
  dir.Write("disc.txt", "-- \r\nSent from the BBS\n.dot\n");
  std::string text = "body\r\n";
  Disclaimer(dir.File("disc.txt")).AppendTo(text);
  EXPECT_EQ(text, "body\r\n\r\n-- \r\nSent from the BBS\r\n.dot\r\n");

  text = "body\r\n";
  Disclaimer("").AppendTo(text);
  EXPECT_EQ(text, "body\r\n");

  // An unreadable file still adds the separating empty line, so two calls leave two of them after
  // the body.
  Disclaimer missing(dir.File("none.txt"));
  text = "body\r\n";
  missing.AppendTo(text);
  missing.AppendTo(text);
  EXPECT_EQ(text, "body\r\n\r\n\r\n");
  std::string log = dir.Read("system.log");
  size_t first = log.find("Unable to open disclaimer file, " + dir.File("none.txt"));
  // This must stop the test on failure, because the next search starts at first + 1 and npos + 1
  // would wrap to 0.
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Unable to open disclaimer file", first + 1), std::string::npos) << "logged each time";
}

}  // namespace
