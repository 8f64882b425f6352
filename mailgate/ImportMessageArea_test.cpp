// ImportMessage into a real JAM area: the recipient's forward name, the
// private and sent flags, the header defaults, and a missing area reported
// as a failure so that the toss keeps the entry.
#include <gtest/gtest.h>

#include <memory>

#include "mailgate/ImportMessage.h"
#include "msgbase/MessageAreas.h"
#include "runtime/Config.h"
#include "tests/support/AreaFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

using areafixture::Pascal;

struct ReadBack {
  std::string From, To, Subject, Date;
  bool Private = false, Sent = false;
  std::vector<std::string> Lines;
};

class ImportIntoArea : public ::testing::Test {
 protected:
  void SetUp() override {
    // messages.ra: area 3 in record 1, area 1 in record 2 (JAM); messages.qor
    // beside it.
    Dir.Write("messages.ra", areafixture::JamMessageArea(3, "Email", Dir.File("email")) +
                                 areafixture::JamMessageArea(1, "First", Dir.File("first")));
    Dir.Write("messages.qor", areafixture::MessageAreaExt(3) + areafixture::MessageAreaExt(1));
    // users.bbs: Night Owl, and Old Name whose mail goes to New Name.
    auto user = [](const std::string& name, const std::string& forward) {
      std::string u(1016, '\0');
      u.replace(0, 36, Pascal(name, 35));
      u.replace(917, 36, Pascal(forward, 35));
      return u;
    };
    Dir.Write("users.bbs", user("Night Owl", "") + user("Old Name", "New Name"));

    Ra.SystemPath = Dir.Path() + "/";
    Cfg.Install();
  }

  int32_t Import(const std::string& name, int32_t area, std::string text, std::string& reason) {
    SpoolRecord rec = MakeSpoolRecord(name, area, 1, text, SpoolDirection::Incoming);
    return ImportMessage(text, rec, reason);
  }

  std::vector<ReadBack> Area(const std::string& baseName = "email") {
    std::vector<ReadBack> out;
    std::unique_ptr<tMessageBase> base;
    if (!OpenMessageBase(base, "J" + Dir.File(baseName))) return out;
    for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
      base->ReadHeader();
      ReadBack m{base->GetFromName(), base->GetToName(), base->GetSubject(), base->GetDateText(),
                 base->IsPrivate(), base->IsSent(), {}};
      base->StartText();
      while (!base->TextEnded()) m.Lines.push_back(base->ReadLine(79));
      out.push_back(m);
    }
    CloseMessageBase(base);
    return out;
  }

  TempDir Dir;
  TestConfiguration Cfg{Dir.Path()};
  ConfigRecord& Ra = Cfg.Ra;
};

TEST_F(ImportIntoArea, PostsWithForwardNameAndDefaults) {
  std::string reason;
  ASSERT_EQ(Import("old name", 3,
                   "From: Ann <ann@example.org>\r\nSubject: Hi\r\nDate: Tue, 22 Dec 2026 04:30:00 +0000\r\n"
                   "X-Mailer: m\r\n\r\nbody\r\n",
                   reason),
            0)
      << reason;
  ASSERT_EQ(Import("Night Owl", 3, "X-Only: h\r\n\r\ntext\r\n", reason), 0) << reason;
  std::vector<ReadBack> got = Area();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].To, "New Name");
  EXPECT_EQ(got[0].From, "Ann <ann@example.org>");
  EXPECT_EQ(got[0].Subject, "Hi");
  EXPECT_EQ(got[0].Date, "12-22-26");
  EXPECT_TRUE(got[0].Private);
  EXPECT_TRUE(got[0].Sent);
  ASSERT_FALSE(got[0].Lines.empty());
  EXPECT_EQ(got[0].Lines.back(), "body");
  EXPECT_EQ(got[1].To, "Night Owl");
  EXPECT_EQ(got[1].From, "QorBBS (unknown sender)");
  EXPECT_EQ(got[1].Subject, "Night Owl");
}

TEST_F(ImportIntoArea, AlreadyPostedMeansTheLastMessageIsThisOne) {
  std::string first = "From: Ann <ann@example.org>\r\nSubject: Hi\r\nX-Mailer: m\r\n\r\nbody\r\n\r\nend\r\n";
  std::string second = "From: Bob <bob@example.org>\r\nSubject: Hi\r\nDate: Tue, 22 Dec 2026 04:30:00 +0000\r\n\r\nbody\r\n";
  SpoolRecord a = MakeSpoolRecord("old name", 3, 1, first, SpoolDirection::Incoming);
  SpoolRecord b = MakeSpoolRecord("old name", 3, 2, second, SpoolDirection::Incoming);
  EXPECT_FALSE(MessageAlreadyPosted(first, a)) << "empty area";
  std::string reason, text = first;
  ASSERT_EQ(ImportMessage(text, a, reason), 0) << reason;
  EXPECT_TRUE(MessageAlreadyPosted(first, a));
  EXPECT_FALSE(MessageAlreadyPosted(second, b));
  // Same header, other text.
  EXPECT_FALSE(MessageAlreadyPosted(first + "more\r\n", a));
  text = second;
  ASSERT_EQ(ImportMessage(text, b, reason), 0) << reason;
  EXPECT_FALSE(MessageAlreadyPosted(first, a)) << "no longer the last message";
  EXPECT_TRUE(MessageAlreadyPosted(second, b));
}

// A toss killed between the index record and the base header of its last
// post leaves the count one short; finding that post in the area mends it.
TEST_F(ImportIntoArea, AlreadyPostedMendsAShortCount) {
  std::string text = "From: Ann <ann@example.org>\r\nSubject: Hi\r\n\r\nbody\r\n";
  SpoolRecord rec = MakeSpoolRecord("Night Owl", 3, 1, text, SpoolDirection::Incoming);
  std::string reason, copy = text;
  ASSERT_EQ(ImportMessage(copy, rec, reason), 0) << reason;
  std::string jhr = Dir.Read("email.jhr");
  ASSERT_EQ(uint8_t(jhr[12]), 1);
  jhr[12] = 0;  // ActiveMsgs as the killed writer left it
  Dir.Write("email.jhr", jhr);
  EXPECT_TRUE(MessageAlreadyPosted(text, rec));
  EXPECT_EQ(uint8_t(Dir.Read("email.jhr")[12]), 1);
}

// A missing area fails; an area number below 1 is area 1, as everywhere
// else message areas are looked up.
TEST_F(ImportIntoArea, AreaNumbers) {
  std::string reason;
  EXPECT_NE(Import("Night Owl", 9, "Subject: x\r\n\r\ny\r\n", reason), 0);
  EXPECT_NE(reason.find("area 9"), std::string::npos) << reason;
  EXPECT_NE(Import("Night Owl", 70000, "Subject: x\r\n\r\ny\r\n", reason), 0);
  for (int32_t number : {0, -5}) {
    EXPECT_EQ(Import("Night Owl", number, "Subject: in area 1\r\n\r\ny\r\n", reason), 0) << number << ": " << reason;
  }
  EXPECT_TRUE(Area().empty());
  std::vector<ReadBack> first = Area("first");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].Subject, "in area 1");
}

}  // namespace
