// The message editor's keys on a small window (10 characters wide, 5
// lines): word wrap, the insert-mode cascade, joins within the width, and
// the 500-line limit.
#include "monitor/MessageEditor.h"

#include <gtest/gtest.h>

#include "console/Keys.h"

namespace {

using Lines = std::vector<std::string>;

// Types keys into an editor through HandleKey and compares the lines and the cursor afterwards.
// Most tests put a text and a cursor in place with Start, send keys with Type, Key or Scan and
// check with Expect. The editor is fresh for each test but is shared by the steps within one, so
// modes and flags carry over from step to step.
class EditorTest : public ::testing::Test {
 protected:
  // Columns 1 to 11 give a Width of 10, and rows 1 to 5 a Height of 4; the expected values below
  // rest on both.
  void SetUp() override { ASSERT_TRUE(E.OpenEditor(1, 1, 11, 5, MessageEditor::Frame::None)); }
  void Type(const std::string& Text) {
    // Unsigned, because a plain char may be negative above 127 and HandleKey would then ignore it.
    for (unsigned char c : Text) E.HandleKey(false, c);
  }
  void Key(int Code) { E.HandleKey(false, Code); }
  void Scan(int Code) { E.HandleKey(true, Code); }
  // Sets the text and the cursor only: Insert, Modified and Top stay as earlier steps left them,
  // and nothing is clamped until the next key.
  void Start(const Lines& L, int Line, int Column) {
    E.Lines = L;
    E.Line = Line;
    E.Column = Column;
  }
  void Expect(const Lines& L, int Line, int Column) {
    EXPECT_EQ(E.Lines, L);
    EXPECT_EQ(E.Line, Line);
    EXPECT_EQ(E.Column, Column);
  }
  MessageEditor E;
};

TEST_F(EditorTest, WordWrapMovesTheWordAndALongWordGoesOn) {
  EXPECT_EQ(E.Width, 10);
  // The tenth character fills the line and sets off the wrap, before any key goes past the margin.
  Type("hello worl");
  Expect({"hello ", "worl"}, 2, 5);
  Type("d and");
  Expect({"hello ", "world and"}, 2, 10);
  EXPECT_TRUE(E.Modified);

  Start({""}, 1, 1);
  // Without a break there is nothing to wrap at, so the line stays full and the cursor moves to a
  // new line after the "j".
  Type("abcdefghijklm");
  Expect({"abcdefghij", "klm"}, 2, 4);
}

TEST_F(EditorTest, InsertIntoFullLinesPassesTheOverflowOn) {
  Start({"abcdefghij", "klmnopqrst"}, 1, 1);
  // Both lines are full: "X" pushes out "j", "j" pushes out "t", and "t" gets a line of its own.
  Type("X");
  Expect({"Xabcdefghi", "jklmnopqrs", "t"}, 1, 2);
  // Overwrite mode replaces and never cascades.
  Scan(ScanCode::Ins);
  Type("Y");
  Expect({"XYbcdefghi", "jklmnopqrs", "t"}, 1, 3);
}

TEST_F(EditorTest, EnterBackspaceDeleteAndCtrlY) {
  // The codes are given as numbers where the editor's own constant is private to its source file:
  // 25 is Ctrl-Y.
  struct Case {
    const char* Name;
    Lines Before;
    int Line, Column;
    bool Extended;
    int Code;
    Lines After;
    int WantLine, WantColumn;
  } cases[] = {
      {"enter splits", {"hello"}, 1, 3, false, kKeyEnter, {"he", "llo"}, 2, 1},
      {"backspace deletes", {"hello"}, 1, 3, false, kKeyBackspace, {"hllo"}, 1, 2},
      {"backspace on 1,1", {"hello"}, 1, 1, false, kKeyBackspace, {"hello"}, 1, 1},
      // The joined line keeps within the window's width; the rest stays below.
      {"join within width", {"abcdefgh", "ijklmn"}, 2, 1, false, kKeyBackspace, {"abcdefghij", "klmn"}, 1, 9},
      {"join whole line", {"ab", "cd"}, 2, 1, false, kKeyBackspace, {"abcd"}, 1, 3},
      {"join onto a full line", {"abcdefghij", "k"}, 2, 1, false, kKeyBackspace, {"abcdefghij", "k"}, 1, 11},
      {"delete char", {"abc"}, 1, 2, true, ScanCode::Del, {"ac"}, 1, 2},
      {"delete pulls whole words", {"ab", "cd ef ghij"}, 1, 3, true, ScanCode::Del, {"abcd ef ", "ghij"}, 1, 3},
      {"delete pulls the last line", {"ab", "cd"}, 1, 3, true, ScanCode::Del, {"abcd"}, 1, 3},
      {"delete an empty line", {"", "x"}, 1, 1, true, ScanCode::Del, {"x"}, 1, 1},
      {"ctrl-y deletes a line", {"a", "b"}, 1, 1, false, 25, {"b"}, 1, 1},
      {"ctrl-y empties the only line", {"abc"}, 1, 3, false, 25, {""}, 1, 1},
      {"ctrl-y empties the last line", {"a", "bc"}, 2, 2, false, 25, {"a", ""}, 2, 1},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as all cases share the same checks.
    SCOPED_TRACE(c.Name);
    Start(c.Before, c.Line, c.Column);
    E.HandleKey(c.Extended, c.Code);
    Expect(c.After, c.WantLine, c.WantColumn);
  }
}

TEST_F(EditorTest, CursorKeys) {
  struct Case {
    int Scan;
    int Line, Column;
  } cases[] = {
      {ScanCode::Up, 1, 3},       {ScanCode::Down, 3, 2},      {ScanCode::End, 2, 7},
      {ScanCode::Home, 2, 1},     {ScanCode::CtrlRight, 2, 5}, {ScanCode::CtrlLeft, 2, 1},
      {ScanCode::CtrlPgDn, 3, 2}, {ScanCode::CtrlPgUp, 1, 3},  {ScanCode::PgDn, 3, 2},
  };
  for (const Case& c : cases) {
    Start({"abc", "ab, cd", "x"}, 2, 3);
    Scan(c.Scan);
    EXPECT_EQ(std::make_pair(E.Line, E.Column), std::make_pair(c.Line, c.Column)) << c.Scan;
  }
  // Word moves cross line ends: left from column 1 goes behind the previous line, and right from
  // there comes back.
  Start({"ab", "cd"}, 2, 1);
  Scan(ScanCode::CtrlLeft);
  EXPECT_EQ(std::make_pair(E.Line, E.Column), std::make_pair(1, 3));
  Scan(ScanCode::CtrlRight);
  EXPECT_EQ(std::make_pair(E.Line, E.Column), std::make_pair(2, 1));
}

TEST_F(EditorTest, TabCtrlPAndEscape) {
  Start({"abcdefg"}, 1, 8);
  // Two blanks instead of five, since the tab stops when the cursor reaches column 10.
  Key(kKeyTab);
  Expect({"abcdefg  "}, 1, 10);
  Start({""}, 1, 1);
  // After Ctrl-P the code 25 is stored as a character and deletes no line.
  Key(16);
  Key(25);
  Expect({std::string(1, char(25))}, 1, 2);
  // A new editor is needed because the typing above has set Modified and Start does not clear it.
  MessageEditor untouched;
  untouched.OpenEditor(1, 1, 11, 5, MessageEditor::Frame::None);
  EXPECT_FALSE(untouched.HandleKey(false, kKeyEsc));
  EXPECT_FALSE(untouched.Modified);
}

TEST_F(EditorTest, TheLastLineIsTheEnd) {
  Start(Lines(MessageEditor::kMaxLines, ""), MessageEditor::kMaxLines, 1);
  // Ten letters fit; each of the other four is pushed out again and lost, and the cursor is held
  // at column 11.
  Type("abcdefghijklmn");  // past the margin with no line to go on to
  EXPECT_EQ(E.Lines.size(), size_t(MessageEditor::kMaxLines));
  EXPECT_EQ(E.Lines.back(), "abcdefghij");
  EXPECT_EQ(E.Line, MessageEditor::kMaxLines);
  EXPECT_EQ(E.Column, 11);
  Key(kKeyEnter);
  EXPECT_EQ(E.Lines.size(), size_t(MessageEditor::kMaxLines));
  // A full text drops the overflow of its last line.
  Start(Lines(MessageEditor::kMaxLines, "abcdefghij"), 1, 1);
  // The cascade runs through all 500 lines: each passes its "j" to the next, and the last one's is
  // dropped.
  Type("X");
  EXPECT_EQ(E.Lines.size(), size_t(MessageEditor::kMaxLines));
  EXPECT_EQ(E.Lines.front(), "Xabcdefghi");
  EXPECT_EQ(E.Lines.back(), "jabcdefghi");
  // Enter on line 499 does nothing either.
  Start(Lines(499, "a"), 499, 1);
  Key(kKeyEnter);
  EXPECT_EQ(E.Lines.size(), 499u);
}

}  // namespace
