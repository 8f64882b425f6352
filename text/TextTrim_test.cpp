// Each trimmer removes its own characters and nothing else.
#include "text/TextTrim.h"

#include <gtest/gtest.h>

namespace {

// Each row goes through three trimmers. " \ta\t " becomes "a" when tabs count, but trimming only
// spaces stops at the tabs and leaves "\ta\t"; the "\r" row shows that none of them removes a CR.
TEST(TextTrim, EachTrimsItsOwnCharacters) {
  struct Case {
    std::string In, BlanksAndTabs, Spaces, LeadingSpaces;
  } cases[] = {
      {"  a b  ", "a b", "a b", "a b  "},
      {"\t a \t", "a", "\t a \t", "\t a \t"},
      {" \ta\t ", "a", "\ta\t", "\ta\t "},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"\r x \r", "\r x \r", "\r x \r", "\r x \r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanksAndTabs(c.In), c.BlanksAndTabs) << '"' << c.In << '"';
    EXPECT_EQ(TrimBoth(c.In, ' '), c.Spaces) << '"' << c.In << '"';
    EXPECT_EQ(TrimLeading(c.In, ' '), c.LeadingSpaces) << '"' << c.In << '"';
  }
}

}  // namespace
