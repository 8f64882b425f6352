// POP3 replies taken apart without a socket.
#include "mailgate/Pop3Reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks that only a "+" in the very first position is positive and that refused lines keep their
// text too. The last case pins the limit: 4 characters of "+OK " and 251 of the 300 x make 255.
TEST(Pop3Reply, StatusLines) {
  const struct {
    std::string Line;
    bool Positive;
    std::string Text;
  } cases[] = {
      {"+OK 2 320", true, "+OK 2 320"},
      {"+", true, "+"},
      {"-ERR no such message", false, "-ERR no such message"},
      {"", false, ""},
      {" +OK", false, " +OK"},            // damaged: must begin with "+"
      {"OK", false, "OK"},
      {"* OK [IMAP]", false, "* OK [IMAP]"},  // the wrong kind of server
      {"+OK " + std::string(300, 'x'), true, "+OK " + std::string(251, 'x')},
  };
  for (const auto& c : cases) {
    Pop3Status s = ParsePop3Status(c.Line);
    EXPECT_EQ(s.Positive, c.Positive) << c.Line.substr(0, 20);
    EXPECT_EQ(s.Text, c.Text) << c.Line.substr(0, 20);
  }
}

struct Piece {
  std::string Line;
  LineEnd End;
};
// The text lines of a reply up to its end line, joined with "|"; "(open)"
// marks a reply whose end line did not come.
std::string Lines(const std::vector<Piece>& pieces) {
  Pop3MultiLine reply;
  std::string out;
  // Each piece is copied because Take changes the line and the case tables are const.
  for (Piece p : pieces) {
    if (reply.Take(p.Line, p.End) == Pop3MultiLine::Step::End) return out + "(end)";
    // A "~" marks a cut piece and "|" a finished line, so the result shows where pieces join. A
    // "." that was cut loses its dot and leaves only "~"; with "x" behind it the text reads "~x|".
    out += p.Line + (p.End == LineEnd::Cut ? "~" : "|");
  }
  return out + "(open)";
}

// The cases with cut pieces guard the state kept between calls: a dot counts only at the start of
// a line, and "." ends the reply only when it is a whole line.
TEST(Pop3Reply, MultiLineReplies) {
  const LineEnd lf = LineEnd::LineFeed, cut = LineEnd::Cut;
  const struct {
    const char* Name;
    std::vector<Piece> Pieces;
    std::string Want;
  } cases[] = {
      {"plain lines", {{"a", lf}, {"", lf}, {"b", lf}, {".", lf}}, "a||b|(end)"},
      {"dot-stuffed lines", {{"..", lf}, {"..x", lf}, {".y", lf}, {".", lf}}, ".|.x|y|(end)"},
      {"lines after the end are not taken", {{".", lf}, {"after", lf}}, "(end)"},
      {"a piece '.' in a long line is text", {{"abc", cut}, {".", lf}, {".", lf}}, "abc~.|(end)"},
      {"a cut piece '.' does not end it", {{".", cut}, {"x", lf}, {".", lf}}, "~x|(end)"},
      {"the dot of a continuing piece stays", {{"abc", cut}, {".d", lf}, {".", lf}}, "abc~.d|(end)"},
      {"no end line", {{"a", lf}, {"..", lf}}, "a|.|(open)"},
      {"end line with blanks is text", {{". ", lf}, {" .", lf}}, " | .|(open)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.Pieces), c.Want) << c.Name;
}

}  // namespace
