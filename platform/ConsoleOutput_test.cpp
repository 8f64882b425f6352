// Code page 437 shown on a UTF-8 terminal.
#include "platform/ConsoleOutput.h"

#include <gtest/gtest.h>

TEST(ConsoleOutput, Cp437BytesBecomeTheirUtf8Characters) {
  struct Case {
    std::string In, Want;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xFE Done", "\xE2\x96\xA0 Done"},          // the bullet square
      {"\x81\x9A\x84\x8E", "\xC3\xBC\xC3\x9C\xC3\xA4\xC3\x84"},  // u/U and a/A umlauts
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // a double box corner
      {"\xE1", "\xC3\x9F"},                         // sharp s
      {"\xFF", "\xC2\xA0"},                         // no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.In), c.Want) << "for input " << c.In;
}
