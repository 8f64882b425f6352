// Where a collected message goes: the user by address or by display name, the
// forwarding rules, the bounce user with its note, or back to the server.
#include "mailgate/MailDelivery.h"

#include <gtest/gtest.h>

#include "mailgate/MailText.h"
#include "tests/support/SpoolFixture.h"
#include "tests/support/TempDir.h"

namespace {

using spoolfixture::Entry;

// Gives each test its own directory, rules file and spool, with toss area 4 as the default
// destination.
class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.RulesFile = dir.File("mailfwd.ctl");
    ctx.SpoolFile = dir.File("email_in.qor");
    ctx.TossArea = 4;
    // The address night.owl@bbs yields "night owl", so the comparison has to accept it as the user
    // "Night Owl".
    ctx.IsKnownUser = [](const std::string& n) { return SameName(n, "Night Owl") || SameName(n, "Sysop Sam"); };
    // The two FWD lines for webmaster make one message produce two spool entries. The second names
    // no area and therefore falls back to TossArea, 4.
    dir.Write("mailfwd.ctl",
              "LEAVE \"Mailing List\"\n"
              "FWD webmaster \"Sysop Sam\" 7\n"
              "FWD webmaster \"Night Owl\"\n"
              "ALTFIELD X-Original-To:\n");
  }
  std::vector<Entry> Spool() { return spoolfixture::Parse(dir.Read("email_in.qor")); }
  TempDir dir;
  ForwardContext ctx;
};

TEST_F(Delivery, RecipientsRulesAndBounces) {
  struct Case {
    const char* head;  // header lines before the empty line
    DeliveryOutcome outcome;
    // The spelling of the name shows which form matched: "night owl" comes from the address,
    // "Night Owl" from the display name.
    std::vector<std::pair<std::string, int32_t>> spooled;  // name, area
  } cases[] = {
      {"To: Night Owl <night.owl@bbs>", DeliveryOutcome::Spooled, {{"night owl", 4}}},
      {"To: \"Night Owl\" <x123@bbs>", DeliveryOutcome::Spooled, {{"Night Owl", 4}}},
      {"To: Mailing List <list@lists>", DeliveryOutcome::LeftByRule, {}},
      {"To: webmaster@bbs", DeliveryOutcome::Spooled, {{"Sysop Sam", 7}, {"Night Owl", 4}}},
      {"To: ghost@bbs\r\nX-Original-To: sysop.sam@bbs", DeliveryOutcome::Spooled, {{"sysop sam", 4}}},
      {"To: Jane Roe <jane@bbs>", DeliveryOutcome::Spooled, {{"Bounce Box", 4}}},
  };
  for (const auto& c : cases) {
    // Starts each case with an empty spool; otherwise the entries of earlier cases would be
    // counted again. A file that does not exist yet is no problem, as the result is ignored.
    std::remove(ctx.SpoolFile.c_str());
    std::string text = std::string(c.head) + "\r\nSubject: s\r\n\r\nbody\r\n";
    EXPECT_EQ(DeliverCollectedMessage(ctx, "Bounce Box", text, 3), c.outcome) << c.head;
    std::vector<std::pair<std::string, int32_t>> got;
    for (const Entry& e : Spool()) got.emplace_back(e.Name, e.Area);
    EXPECT_EQ(got, c.spooled) << c.head;
  }
}

TEST_F(Delivery, BounceNoteBetweenHeaderAndBody) {
  std::string text = "To: Jane Roe <jane@bbs>\r\nSubject: hi\r\n\r\nbody line\r\n";
  ASSERT_EQ(DeliverCollectedMessage(ctx, "Bounce Box", text, 9), DeliveryOutcome::Spooled);
  std::vector<Entry> e = Spool();
  // An ASSERT, because e[0] below must not be read when the spool is empty.
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].MsgNum, 9);
  const std::string& t = e[0].Text;
  std::string head = "To: Jane Roe <jane@bbs>\r\nSubject: hi\r\n\r\n** QorMAIL v0.10.rc1.\r\n** Message forwarded at ";
  ASSERT_EQ(t.substr(0, head.size()), head);
  std::string tail = "\r\n** Message originally to: Jane Roe\r\n** Forward reason: Unknown username\r\n\r\nbody line\r\n";
  // Guards the subtraction in the next line: the sizes are unsigned and would wrap if the text
  // were shorter than the expected tail.
  ASSERT_GE(t.size(), tail.size());
  EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
  // "HH:II - DD-Mon-YYYY" between the two.
  EXPECT_EQ(t.size() - head.size() - tail.size(), std::string("04:05 - 22-Dec-2026").size());
}

// Without a display name the second lookup yields an empty name, and the note falls back to the
// address form: jane.roe becomes "jane roe".
TEST_F(Delivery, AddressFormInNoteWhenNoName) {
  std::string text = "To: <jane.roe@bbs>\r\n\r\nx\r\n";
  ASSERT_EQ(DeliverCollectedMessage(ctx, "Bounce Box", text, 1), DeliveryOutcome::Spooled);
  EXPECT_NE(Spool().at(0).Text.find("** Message originally to: jane roe\r\n"), std::string::npos);
}

TEST_F(Delivery, NoBounceUserKeepsMailOnServer) {
  std::string text = "To: Jane Roe <jane@bbs>\r\n\r\nx\r\n";
  EXPECT_EQ(DeliverCollectedMessage(ctx, "", text, 2), DeliveryOutcome::LeftNoBounce);
  // A bounce name of blanks alone counts as none, since it is trimmed before the test for empty.
  EXPECT_EQ(DeliverCollectedMessage(ctx, "  ", text, 2), DeliveryOutcome::LeftNoBounce);
  EXPECT_TRUE(Spool().empty());
}

}  // namespace
