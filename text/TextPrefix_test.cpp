// Prefix tests, exact and with the case of A to Z ignored.
#include "text/TextPrefix.h"

#include <gtest/gtest.h>

namespace {

TEST(TextPrefix, ExactAndIgnoringCase) {
  struct Case {
    std::string_view Text, Prefix;
    bool Exact, IgnoringCase;
  } cases[] = {
      {"Subject: hi", "Subject:", true, true},
      {"SUBJECT: hi", "Subject:", false, true},
      {"\x01msgid: 1:2/3", "\x01MSGID:", false, true},
      {"Subj", "Subject:", false, false},
      {"", "", true, true},
      {"x", "", true, true},
      // Only A to Z fold: code-page-437 letters are not matched to others.
      {"\x84rger", "\x8Erger", false, false},
      {"[a", "{A", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsWith(c.Text, c.Prefix), c.Exact) << c.Text << " / " << c.Prefix;
    EXPECT_EQ(StartsWithIgnoringCase(c.Text, c.Prefix), c.IgnoringCase) << c.Text << " / " << c.Prefix;
  }
}

}  // namespace
