// Drawing on the screen buffer: clipping, frames with shadows and titles,
// the help line, notices and input boxes at the screen's edges.
#include "console/Screen.h"

#include <gtest/gtest.h>

#include "console/ColourScheme.h"
#include "console/Dialogs.h"
#include "tests/support/KeyScript.h"

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Scheme() = ColourScheme{};
    FillScreen(7, '.');
  }
};

std::string Cells(int X, int Y, int Count) { return RowText(Y).substr(size_t(X - 1), size_t(Count)); }

TEST_F(ScreenTest, WriteAtClipsAndNeverWraps) {
  struct Case {
    int X, Y;
    const char* Text;
    int RowShown;
    const char* Row;  // the row's first or last cells, as below
    bool AtEnd;
  } cases[] = {
      {78, 1, "HELLO", 1, "..HEL", true},   // 3 characters written
      {0, 0, "AB", 1, "AB...", false},      // forced to (1, 1)
      {200, 30, "XY", 25, "....X", true},   // forced to (80, 25): one character
  };
  for (const Case& c : cases) {
    FillScreen(7, '.');
    WriteAt(c.X, c.Y, 7, c.Text);
    std::string row = RowText(c.RowShown);
    EXPECT_EQ(c.AtEnd ? row.substr(75) : row.substr(0, 5), c.Row) << c.X << "," << c.Y;
    EXPECT_EQ(RowText(c.RowShown == 25 ? 1 : 2), std::string(80, '.'));
  }
}

TEST_F(ScreenTest, BoxHasItsShadowAndTitle) {
  DrawBox(10, 5, 30, 9, 11, 1, FrameFill::Clear, " Title ");
  EXPECT_EQ(Cells(10, 5, 21), "\xDA" + std::string(12, '\xC4') + " Title \xBF");
  EXPECT_EQ(Cells(10, 7, 21), "\xB3                   \xB3");
  EXPECT_EQ(Cells(10, 9, 21), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(CellAt(23, 5).Attr, 30);  // title in TitleAttr, ending left of the corner
  EXPECT_EQ(CellAt(30, 5).Attr, 11);
  // Shadow: two columns right (rows 6..10) and the row below (columns 12..32).
  for (int y = 6; y <= 10; ++y) {
    EXPECT_EQ(CellAt(31, y).Attr, 8) << y;
    EXPECT_EQ(CellAt(32, y).Attr, 8) << y;
    EXPECT_EQ(CellAt(33, y).Attr, 7) << y;
  }
  EXPECT_EQ(CellAt(11, 10).Attr, 7);
  EXPECT_EQ(CellAt(12, 10).Attr, 8);
  EXPECT_EQ(CellAt(31, 5).Attr, 7);
  EXPECT_EQ(CellAt(12, 10).Char, '.');  // a shadow changes attributes only
}

TEST_F(ScreenTest, FramesAndShadowsAtTheEdgeAreClipped) {
  DrawWindow(70, 20, 85, 30, 11, 2, FrameFill::Clear);
  EXPECT_EQ(Cells(70, 20, 11), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD");
  EXPECT_EQ(Cells(70, 25, 2), "\xBA ");
  EXPECT_EQ(Cells(1, 1, 3), "...");
}

TEST_F(ScreenTest, HelpLineSplitsAtCarriageReturn) {
  ShowHelpLine("upper\rlower", 7);
  EXPECT_EQ(RowText(24), "upper" + std::string(75, ' '));
  EXPECT_EQ(RowText(25), "lower" + std::string(75, ' '));
}

TEST_F(ScreenTest, SaveAndRestoreGiveTheScreenBack) {
  WriteAt(1, 1, 7, "before");
  SavedScreen s;
  SaveScreen(s);
  FillScreen(7, 'x');
  RestoreScreen(s);
  EXPECT_EQ(Cells(1, 1, 7), "before.");
  EXPECT_FALSE(s.Cells);
}

// A notice of 100 characters: a box 80 columns wide, the text cut to 76.
TEST_F(ScreenTest, WideNoticeFillsTheScreenWidth) {
  KeyScript keys{13};
  ShowNotice(" Note ", std::string(100, 'n'), 0, KeepScreen::No);
  EXPECT_EQ(RowText(10).front(), char(213));
  EXPECT_EQ(RowText(10).substr(73), " Note \xB8");
  EXPECT_EQ(RowText(14).back(), char(190));
  EXPECT_EQ(RowText(12), "\xB3 " + std::string(76, 'n') + " \xB3");
}

TEST_F(ScreenTest, InputBoxWiderThanTheScreenStaysOnIt) {
  KeyScript keys{'a', 'b', 13};
  std::string box[5];
  keys.BeforeKey = [&] {
    if (box[0].empty())
      for (int i = 0; i < 5; ++i) box[i] = RowText(10 + i);
  };
  std::string value;
  int key = InputBox(value, "A long prompt: ", 70, 10, 0, InputKind::AnyText, InputEcho::Plain);
  EXPECT_EQ(key, 13);
  EXPECT_EQ(value, "ab");
  EXPECT_EQ(box[0].front(), char(213));
  EXPECT_EQ(box[0].back(), char(184));
  EXPECT_EQ(box[2].substr(0, 17), "\xB3 A long prompt: ");
  EXPECT_EQ(box[2].back(), char(179));
  EXPECT_EQ(RowText(12), std::string(80, '.'));  // restored afterwards
}

}  // namespace
