// The scan of a JAM area into the outgoing spool: the exact Internet message
// made of a BBS message with kludges, the sent marks, a second scan that adds
// nothing, a scan that died between spooling and marking, and a text too
// large for the message buffer.
#include "mailgate/MailScan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "mailgate/MailActions.h"
#include "mailgate/MailOptions.h"
#include "mailgate/OutgoingSpool.h"
#include "msgbase/MessageAreas.h"
#include "msgbase/PostMessage.h"
#include "runtime/Config.h"
#include "runtime/FileObject.h"
#include "tests/support/AreaFixture.h"
#include "tests/support/SpoolFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

using spoolfixture::Entry;
int32_t Le32(const std::string& s, size_t at) { return spoolfixture::GetLE32(s, at); }

std::vector<Entry> Entries(const std::string& file) {
  bool whole = false;
  std::vector<Entry> out = spoolfixture::Parse(file, &whole);
  EXPECT_TRUE(whole);
  return out;
}

class ScanArea : public ::testing::Test {
 protected:
  void SetUp() override {
    // Area 7 in record 1 (JAM), newsgroup "bbs.email".
    Dir.Write("messages.ra", areafixture::JamMessageArea(7, "Email", Dir.File("email")));
    Dir.Write("messages.qor", areafixture::MessageAreaExt(7, "bbs.email"));
    Ra.SystemPath = Dir.Path() + "/";
    Cfg.Install();
    ASSERT_EQ(getcwd(OldDir, sizeof OldDir), OldDir);
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    setenv("TZ", "UTC", 1);
    tzset();
    MailSettings().DomainName.clear();
  }
  void TearDown() override { ASSERT_EQ(chdir(OldDir), 0); }

  // A message as a BBS editor writes it, with the kludges given.
  void Write(const std::string& from, const std::string& to, const std::string& subject,
             const std::vector<std::string>& kludges, const std::vector<std::string>& lines, bool sent = false) {
    std::unique_ptr<tMessageBase> base;
    ASSERT_TRUE(OpenOrCreateMessageBase(base, "J" + Dir.File("email")));
    base->NewMessage();
    NetAddress orig{};
    orig.Zone = 2;
    orig.Net = 280;
    orig.Node = 1;
    base->SetOrigAddress(orig);
    base->SetFromName(from);
    base->SetToName(to);
    base->SetSubject(subject);
    base->SetDateText("03-05-02");
    base->SetTimeText("14:30");
    base->SetLocal(true);
    if (sent) base->SetSent(true);
    for (const std::string& k : kludges) base->AddKludgeLine(k);
    for (const std::string& l : lines) base->AddLine(l);
    ASSERT_EQ(WriteWithRetry(*base), 0);
    CloseMessageBase(base);
  }

  std::vector<bool> SentFlags() {
    std::vector<bool> out;
    std::unique_ptr<tMessageBase> base;
    if (!OpenMessageBase(base, "J" + Dir.File("email"))) return out;
    for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
      base->ReadHeader();
      out.push_back(base->IsSent());
    }
    CloseMessageBase(base);
    return out;
  }

  std::string Spool() { return FileExistsHere("emailout.qor") ? Dir.Read("emailout.qor") : ""; }
  static bool FileExistsHere(const char* name) { return access(name, F_OK) == 0; }

  TempDir Dir;
  TestConfiguration Cfg{Dir.Path()};
  ConfigRecord& Ra = Cfg.Ra;
  char OldDir[4096];
};

TEST_F(ScanArea, BuildsTheExactMessage) {
  const std::string line78(78, 'w');
  Write("Mail Admin", "friend@example.org", "Kludges\x01 and\r\nbreaks",
        {"\x01MSGID: 2:280/1 12345678", "\x01PID: SomeEditor 1.0", "\x01" "CHRS: IBMPC 2", "\x01TZUTC:0100",
         "\x01X-Unknown: kept"},
        {"First line", line78, ".a dot line", ".", "", "--- tear", " * Origin: somewhere (2:280/1)"});
  CollectNewArticles(7, "emailout.qor");

  std::vector<Entry> e = Entries(Spool());
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Name, "bbs.email");
  EXPECT_EQ(e[0].MsgNum, -1);
  EXPECT_EQ(e[0].Area, 7);
  EXPECT_EQ(e[0].Attribute, 0) << "sent and pending bits clear once the base took the mark";
  EXPECT_EQ(e[0].Tries, 0);
  EXPECT_EQ(e[0].Source, 1);
  const std::string want =
      "Date: Tue, 05 Mar 2002 14:30:00 GMT\r\n"
      "From: \"Mail Admin\" <Mail.Admin@p0.f1.n280.z2.fidonet.org>\r\n"
      "To: friend@example.org\r\n"
      "X-Mailer: QorBBS/OS2 v0.10.rc1\r\n"
      "Subject: Kludges  and  breaks\r\n"
      "Message-ID: <12345678.2-280-1@p0.f1.n280.z2.fidonet.org>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=us-ascii\r\n"
      "\r\n"
      "(TZUTC:0100)\r\n"
      "(X-Unknown: kept)\r\n"
      "First line\r\n" +
      line78 + "\r\n"
      ".a dot line\r\n"
      ".\r\n"
      "\r\n"
      "--- tear\r\n"
      " * Origin: somewhere (2:280/1)\r\n";
  EXPECT_EQ(e[0].Text, want);
  EXPECT_EQ(SentFlags(), std::vector<bool>{true});
}

TEST_F(ScanArea, SpoolsOnlyNewMessagesOnce) {
  Write("Ann", "a@example.org", "one", {}, {"1"});
  Write("Ann", "b@example.org", "two", {}, {"2"}, /*sent=*/true);
  Write("Ann", "c@example.org", "three", {}, {"3"});
  MailSettings().DomainName = "bbs.example";
  CollectNewArticles(7, "emailout.qor");
  std::vector<Entry> e = Entries(Spool());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NE(e[0].Text.find("From: \"Ann\" <ann@bbs.example>\r\nTo: a@example.org\r\n"), std::string::npos);
  EXPECT_NE(e[1].Text.find("To: c@example.org\r\n"), std::string::npos);
  EXPECT_EQ(e[1].Source, 3);
  EXPECT_EQ(SentFlags(), (std::vector<bool>{true, true, true}));

  const std::string before = Spool();
  CollectNewArticles(7, "emailout.qor");
  EXPECT_TRUE(Spool() == before) << "a second scan appends nothing";
  // No such area: nothing happens.
  CollectNewArticles(9, "emailout.qor");
  EXPECT_TRUE(Spool() == before);
}

// A scan killed after the spool write and before the base took the sent
// mark leaves an entry with the pending bit: the next scan marks the
// message instead of spooling it a second time.
TEST_F(ScanArea, FinishesAnInterruptedScan) {
  Write("Ann", "a@example.org", "one", {}, {"1"});
  Write("Ann", "b@example.org", "two", {}, {"2"});
  CollectNewArticles(7, "emailout.qor");
  std::string spool = Spool();
  ASSERT_EQ(Entries(spool).size(), 2u);
  // Undo the second message's mark and set its entry's pending bit, as a
  // run killed between the two steps leaves them.
  {
    std::unique_ptr<tMessageBase> base;
    ASSERT_TRUE(OpenMessageBase(base, "J" + Dir.File("email")));
    base->SeekFrom(2);
    base->ReadHeader();
    base->SetSent(false);
    base->RewriteHeader();
    CloseMessageBase(base);
  }
  size_t second = 521 + size_t(Le32(spool, 109));
  spool[second + 113] = char(kSpoolBaseMarkPending);
  Dir.Write("emailout.qor", spool);
  ASSERT_EQ(SentFlags(), (std::vector<bool>{true, false}));

  CollectNewArticles(7, "emailout.qor");
  std::vector<Entry> e = Entries(Spool());
  ASSERT_EQ(e.size(), 2u) << "the message is not spooled again";
  EXPECT_EQ(e[1].Attribute, 0);
  EXPECT_EQ(SentFlags(), (std::vector<bool>{true, true}));
  EXPECT_NE(Dir.Read("system.log").find("was spooled by an interrupted scan"), std::string::npos);
}

// A message whose pending entry no longer matches the base (the base was
// renumbered) is not marked: the entry only loses its bit.
TEST_F(ScanArea, PendingEntryOfAnotherMessageMarksNothing) {
  Write("Ann", "a@example.org", "one", {}, {"1"});
  CollectNewArticles(7, "emailout.qor");
  std::string spool = Spool();
  spool[113] = char(kSpoolBaseMarkPending);
  spool[121] = 2;  // message 2, which is another one
  Dir.Write("emailout.qor", spool);
  Write("Ann", "z@example.org", "other", {}, {"2"});
  FinishInterruptedScan("emailout.qor");
  EXPECT_EQ(SentFlags(), (std::vector<bool>{true, false}));
  EXPECT_EQ(Entries(Spool())[0].Attribute, 0);
}

TEST_F(ScanArea, BaseThatCannotBeOpenedIsLogged) {
  CollectNewArticles(7, "emailout.qor");  // no base written yet
  EXPECT_FALSE(FileExistsHere("emailout.qor"));
  EXPECT_NE(Dir.Read("system.log").find("Unable to read message board (Email)"), std::string::npos);
}

TEST_F(ScanArea, TooLargeTextStaysUnsent) {
  std::vector<std::string> lines(70000, std::string(78, 'x'));  // about 5.6 MB
  Write("Ann", "big@example.org", "huge", {}, lines);
  Write("Ann", "small@example.org", "small", {}, {"fits"});
  CollectNewArticles(7, "emailout.qor");
  std::vector<Entry> e = Entries(Spool());
  ASSERT_EQ(e.size(), 1u);
  EXPECT_NE(e[0].Text.find("To: small@example.org"), std::string::npos);
  EXPECT_EQ(SentFlags(), (std::vector<bool>{false, true}));
  EXPECT_NE(Dir.Read("system.log").find("Message #1 of area 7 (\"huge\") is larger than 5 MiB; left unsent"),
            std::string::npos);
}

}  // namespace
