/*
 * Runs WrapLine over a table of lines and widths, comparing the whole list of pieces, so an extra
 * empty piece fails too.
 */
#include "text/WordWrap.h"

#include <gtest/gtest.h>

namespace {

TEST(WordWrap, BreaksAtBlanksOnly) {
  struct Case {
    std::string In;
    size_t Width;
    std::vector<std::string> Want;
  };
  // The width is inclusive: "exactly ten" has 11 characters and stays whole at 11.
  const Case cases[] = {
      {"short", 10, {"short"}},
      {"", 10, {""}},
      {"modern clients wrap", 10, {"modern", "clients", "wrap"}},
      {"exactly ten", 11, {"exactly ten"}},
      {"abcdefghijklmno xy", 5, {"abcde", "fghij", "klmno", "xy"}},  // only a too-long word is cut
      {"a bb ccc dddd", 6, {"a bb", "ccc", "dddd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapLine(c.In, c.Width), c.Want) << "for " << c.In;
}

}  // namespace
