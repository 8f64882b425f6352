// The list browser: the window of lines, the "more" markers, search and selection.
#include "console/ListBrowser.h"

#include <gtest/gtest.h>

#include "console/ColourScheme.h"
#include "console/Screen.h"
#include "tests/support/KeyScript.h"

namespace {

// Runs the browser on scripted keys and looks at both the final state and the picture on the
// screen. The browser returns only after its last key, so the tests capture rows in the BeforeKey
// callback, where each call overwrites the one before and the picture ahead of the final key
// remains. The fixture resets the shared colour scheme and fills the screen with dots, which makes
// untouched cells easy to recognise.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Scheme() = ColourScheme{};
    FillScreen(7, '.');
  }
};

std::string Name(int line) { return "Line " + std::to_string(line); }

// 30 lines in a box from row 5 to row 17: 11 lines shown.
ListBrowserSpec ThirtyLines() {
  ListBrowserSpec s;
  s.X1 = 5;
  s.Y1 = 5;
  s.X2 = 40;
  s.Y2 = 17;
  s.Title = " List ";
  s.Columns = {10, 5};
  s.FirstX = 6;
  s.Count = [] { return 30; };
  s.ItemText = [](int line, int, std::vector<std::string>& t) { t = {Name(line), "#"}; };
  s.ExitCheck = [](int key) { return key == 27; };
  s.SearchHandler = [](const std::string& search) {
    for (int i = 1; i <= 30; ++i)
      if (Name(i).find(search) != std::string::npos) return i;
    return -1;
  };
  return s;
}

TEST_F(ListTest, MoreMarkersAtTopMiddleAndEnd) {
  struct Case {
    const char* Name;
    std::initializer_list<int> Keys;
    std::string Marker;
    int Top;
  } cases[] = {
      {"top: only down", {27}, "  \x19 for more ", 1},
      {"middle: both", {QOR_SCAN(81), QOR_SCAN(81), 27}, " \x18\x19 for more ", 13},
      {"end: only up", {QOR_SCAN(79), 27}, " \x18  for more ", 20},
  };
  for (const Case& c : cases) {
    KeyScript keys(c.Keys);
    std::string border, first;
    keys.BeforeKey = [&] {
      border = RowText(17);
      // String offset 5 is screen column 6, where the lines begin; 16 is the mark cell plus widths
      // 10 and 5.
      first = RowText(6).substr(5, 16);
    };
    ListBrowserState state;
    ListBrowser(ThirtyLines(), state);
    // Right-aligned, ending at column X2 - 3 = 37.
    EXPECT_EQ(border.substr(size_t(37 - int(c.Marker.size())), c.Marker.size()), c.Marker) << c.Name;
    EXPECT_EQ(state.Top, c.Top) << c.Name;
    std::string want = " " + Name(c.Top);
    // Eleven characters are the mark cell and the first column of ten.
    want.resize(11, ' ');
    EXPECT_EQ(first, want + "#    ") << c.Name;
  }
}

TEST_F(ListTest, CurrentLineInBarAndSearchTextOnTheBorder) {
  KeyScript keys{'2', '5', 27};
  std::string border;
  uint8_t bar = 0;
  int barRow = 0;
  keys.BeforeKey = [&] {
    border = RowText(17);
    // Looks for the bar by its attribute on the rows inside the frame, leaving out both borders.
    for (int row = 6; row <= 16; ++row)
      if (CellAt(6, row).Attr == 113) bar = 113, barRow = row;
  };
  ListBrowserState state;
  ListBrowser(ThirtyLines(), state);
  EXPECT_EQ(state.Current, 25);
  EXPECT_EQ(state.Search, "25");
  EXPECT_EQ(border.substr(5, 4), " 25 ");  // at (X1 + 1, Y2) between blanks
  // Column 7 lies within the search text, which takes the frame's attribute and not the bar's.
  EXPECT_EQ(CellAt(7, 17).Attr, 11);
  EXPECT_EQ(bar, 113);
  EXPECT_EQ(barRow, 16);  // line 25 is the last of the window 15..25
}

TEST_F(ListTest, EnterSelectsWithTheScreenKeptAndSpaceMarks) {
  ListBrowserSpec spec = ThirtyLines();
  spec.Marking = true;
  int selected = 0, selectedRow = 0;
  spec.SelectHandler = [&](int row, int line) {
    selected = line;
    selectedRow = row;
    FillScreen(7, 'x');  // restored afterwards
  };
  KeyScript keys{QOR_SCAN(80), ' ', QOR_SCAN(80), 13, 27};
  ListBrowserState state;
  ListBrowser(spec, state);
  EXPECT_EQ(selected, 3);
  EXPECT_EQ(selectedRow, 8);
  EXPECT_EQ(state.Marked, (std::set<int>{2}));
  // Row 1 lies outside the box, so dots there show that the handler's 'x' fill was undone.
  EXPECT_EQ(RowText(1), std::string(80, '.'));
}

TEST_F(ListTest, EmptyListEndsUnlessTheHandlerWantsOneLine) {
  ListBrowserSpec spec = ThirtyLines();
  spec.Count = [] { return 0; };
  ListBrowserState state;
  // No keys are scripted: with no lines and no EmptyHandler the browser returns before its first
  // read.
  EXPECT_EQ(ListBrowser(spec, state), 0);
}

}  // namespace
