// The stand-in node's telnet input: lines and refusals from a table of
// byte streams as callers send them, also split at every byte.
#include "tools/standin-node/TelnetInput.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* Name;
  std::string In;
  std::vector<std::string> Lines;
  std::string Replies;
};

const std::string I = "\xff";

TEST(TelnetInput, LinesAndRefusals) {
  const Case cases[] = {
      {"CR NUL", std::string("abc\r\0def\r\0", 10), {"abc", "def"}, ""},
      {"CR LF", "abc\r\ndef\r\n", {"abc", "def"}, ""},
      {"bare LF", "abc\ndef\n", {"abc", "def"}, ""},
      {"bare CR then text", "abc\rdef\r", {"abc", "def"}, ""},
      {"empty lines", "\r\n\r\n", {"", ""}, ""},
      {"backspace and DEL", "abx\bc\x7f" "d\r\n", {"abd"}, ""},
      {"control bytes dropped", std::string("a\x01\0b\x1b" "c\r\n", 8), {"abc"}, ""},
      {"DO and WILL refused", I + "\xfd\x01" + I + "\xfb\x1fok\r\n", {"ok"}, I + "\xfc\x01" + I + "\xfe\x1f"},
      {"DONT and WONT unanswered", I + "\xfe\x01" + I + "\xfc\x03x\n", {"x"}, ""},
      {"subnegotiation skipped", I + "\xfa\x1f\x00\x50" + I + I + "\x00\x18" + I + "\xf0hi\n", {"hi"}, ""},
      {"IAC IAC is byte 255", "a" + I + I + "b\n", {"a\xff" "b"}, ""},
      {"other commands skipped", I + "\xf1" + I + "\xf6z\n", {"z"}, ""},
      {"no line end yet", "partial", {}, ""},
  };
  for (const Case& c : cases) {
    // Whole, and one byte at a time: the parser keeps its state between feeds.
    for (bool split : {false, true}) {
      TelnetInput input;
      std::vector<std::string> lines;
      std::string replies;
      if (split)
        for (char b : c.In) input.Feed(std::string(1, b), lines, replies);
      else
        input.Feed(c.In, lines, replies);
      EXPECT_EQ(lines, c.Lines) << c.Name << (split ? " (byte by byte)" : "");
      EXPECT_EQ(replies, c.Replies) << c.Name << (split ? " (byte by byte)" : "");
    }
  }
}

TEST(TelnetInput, EndlessLineComesOutInPieces) {
  TelnetInput input;
  std::vector<std::string> lines;
  std::string replies;
  input.Feed(std::string(1000, 'x'), lines, replies);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) EXPECT_EQ(l.size(), TelnetInput::kMaxLine);
}

TEST(TelnetInput, TypedCarriageReturnDoesNotEatTheCallersNextByte) {
  TelnetInput input;
  std::vector<std::string> lines;
  for (char c : std::string("hi")) EXPECT_FALSE(input.Type(uint8_t(c), lines));
  EXPECT_TRUE(input.Type('\r', lines));
  std::string replies;
  input.Feed("\nnext\r\n", lines, replies);  // a bare LF from the caller is a line of its own
  EXPECT_EQ(lines, (std::vector<std::string>{"hi", "", "next"}));
}

}  // namespace
