// The rules of mailfwd.ctl: field splitting, LEAVE, FWD and ALTFIELD, with
// the copies they put into the spool.
#include "mailgate/MailForward.h"

#include <gtest/gtest.h>

#include <set>

#include "mailgate/MailText.h"
#include "tests/support/SpoolFixture.h"
#include "tests/support/TempDir.h"

namespace {

// MsgNum comes before Area here, so {"Sysop Sam", 999, 9} means message number 999 in area 9.
struct Spooled {
  std::string Name;
  int32_t MsgNum, Area;
  bool operator==(const Spooled& o) const {
    return Name == o.Name && MsgNum == o.MsgNum && Area == o.Area;
  }
};
// Lets GoogleTest print entries readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Spooled& s) {
  return os << "{" << s.Name << "," << s.MsgNum << "," << s.Area << "}";
}

std::vector<Spooled> ReadSpool(const std::string& bytes) {
  std::vector<Spooled> out;
  for (const spoolfixture::Entry& e : spoolfixture::Parse(bytes)) out.push_back({e.Name, e.MsgNum, e.Area});
  return out;
}

class ForwardRules : public ::testing::Test {
 protected:
  // ctx.Spool stays unset, so the copies are appended to the file that Spool() reads back. The
  // lambda looks through users at each call.
  void SetUp() override {
    ctx.RulesFile = dir.File("mailfwd.ctl");
    ctx.SpoolFile = dir.File("email_in.qor");
    ctx.TossArea = 5;
    ctx.IsKnownUser = [this](const std::string& n) {
      for (const auto& u : users)
        if (SameName(u, n)) return true;
      return false;
    };
  }
  std::vector<Spooled> Spool() { return ReadSpool(dir.Read("email_in.qor")); }
  TempDir dir;
  ForwardContext ctx;
  std::vector<std::string> users = {"Night Owl", "Sysop Sam"};
};

// Splitting leaves "leave" in lower case, since the keyword is upper-cased later, in ReadRules.
// Blanks inside quotes stay, and a run of mixed separators makes no empty fields.
TEST(SplitRuleFields, QuotesAndSeparators) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  } cases[] = {
      {"FWD  \"John Doe\";\"Night Owl\"\t12", {"FWD", "John Doe", "Night Owl", "12"}},
      {"; FWD a b", {}},
      {"", {}},
      {"leave ;;  postmaster", {"leave", "postmaster"}},
      {"ALTFIELD X-Original-To:", {"ALTFIELD", "X-Original-To:"}},
      {"FWD \"open ended", {"FWD", "open ended"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitRuleFields(c.line), c.want) << c.line;
}

TEST(RuleNumber, WholeIntegersOnly) {
  EXPECT_EQ(RuleNumber("12"), 12);
  EXPECT_EQ(RuleNumber("  7"), 7);
  EXPECT_EQ(RuleNumber("7x"), 0);
  EXPECT_EQ(RuleNumber(""), 0);
}

// The address form drops the part after "@" and reads dots as blanks, which is how list.robot@y
// meets the rule "list robot". In the second case only the address matches, as the display name is
// "someone".
TEST_F(ForwardRules, LeaveMatchesEitherForm) {
  dir.Write("mailfwd.ctl", "; keep these\r\nLEAVE \"list robot\"\r\nleave postmaster\r\n");
  struct Case {
    const char* to;
    bool leave;
  } cases[] = {
      {"List Robot <x@y>", true},
      {"someone <postmaster@y>", true},
      {"list.robot@y", true},
      {"Other <other@y>", false},
  };
  for (const auto& c : cases) {
    std::string text = std::string("To: ") + c.to + "\r\n\r\nbody\r\n";
    EXPECT_EQ(LeaveRuleMatches(ctx, text), c.leave) << c.to;
  }
}

TEST_F(ForwardRules, MissingFileMeansNoRules) {
  // Both headers would match if fitting rules existed, so the results below depend on the missing
  // file alone.
  std::string text = "To: list.robot@y\r\nX-Alt: Night Owl\r\n\r\n";
  EXPECT_FALSE(LeaveRuleMatches(ctx, text));
  EXPECT_FALSE(ApplyForwardRules(ctx, text, "list robot"));
  EXPECT_FALSE(ApplyAltFieldRules(ctx, text));
  EXPECT_TRUE(Spool().empty());
}

TEST_F(ForwardRules, ForwardMakesOneCopyPerRule) {
  // The first rule has no area and the third has "x", which reads as 0, so both copies go to
  // TossArea 5; the second names area 9. "Third" is not among users, yet gets its copy: FWD
  // doesn't check the new name.
  dir.Write("mailfwd.ctl",
            "FWD webmaster \"Night Owl\"\n"
            "fwd WEBMASTER \"Sysop Sam\" 9\n"
            "FWD webmaster Third x\n"
            "FWD other \"Nobody\"\n");
  std::string text = "To: webmaster@bbs\r\n\r\nbody\r\n";
  EXPECT_TRUE(ApplyForwardRules(ctx, text, "webmaster"));
  // The empty name must add no entry; the list below still holds just the three copies of the
  // first call.
  EXPECT_FALSE(ApplyForwardRules(ctx, text, ""));
  std::vector<Spooled> want = {{"Night Owl", 999, 5}, {"Sysop Sam", 999, 9}, {"Third", 999, 5}};
  EXPECT_EQ(Spool(), want);
}

TEST_F(ForwardRules, AltFieldSpoolsForTheKnownForm) {
  dir.Write("mailfwd.ctl", "ALTFIELD X-Envelope-To:\nALTFIELD X-Original-To:\n");
  // First rule's header names nobody; the second names a user by address.
  std::string byAddress = "To: x@y\r\nX-Envelope-To: ghost@y\r\nX-Original-To: <night.owl@bbs>\r\n\r\n";
  EXPECT_TRUE(ApplyAltFieldRules(ctx, byAddress));
  // Only the display name is known: the copy goes to that name.
  std::string byName = "To: x@y\r\nX-Original-To: \"Sysop Sam\" <ss123@bbs>\r\n\r\n";
  EXPECT_TRUE(ApplyAltFieldRules(ctx, byName));
  std::string nobody = "To: x@y\r\nX-Original-To: ghost@y\r\n\r\n";
  EXPECT_FALSE(ApplyAltFieldRules(ctx, nobody));
  // The name is spooled as the header gives it, hence "night owl" and not the "Night Owl" of
  // users. Each message leaves one entry, and the one for nobody leaves none.
  std::vector<Spooled> want = {{"night owl", 1, 5}, {"Sysop Sam", 1, 5}};
  EXPECT_EQ(Spool(), want);
}

}  // namespace
