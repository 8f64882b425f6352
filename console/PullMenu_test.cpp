// The pull-down menu: the server's one-item menu and the movement rules.
#include "console/PullMenu.h"

#include <gtest/gtest.h>

#include "console/ColourScheme.h"
#include "tests/support/KeyScript.h"

namespace {

// Drives the menu through its whole cycle of ShowMenu, MenuSelect and CloseMenu with scripted
// keys. What is on the screen while the menu waits is captured in BeforeKey, because CloseMenu
// removes it again. Results are checked twice, by the returned code and by the key that ended the
// selection. The fixture gives each test the default colours and a screen of dots.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Scheme() = ColourScheme{};
    FillScreen(7, '.');
  }
};

PullMenu ServerMenu() {
  PullMenu m;
  InitMenu(m);
  m.Items.resize(1);
  SetMenuItem(m.Items[0], " Reload news ", 101, 0, "Reload newsgroups", 1);
  m.X = 53;
  m.Y = 7;
  // Width 14 puts the borders on columns 53 and 67, leaving 13 columns between them for the 13
  // characters of the item.
  m.Width = 14;
  m.Height = 1;
  m.Title = " Options ";
  return m;
}

TEST_F(MenuTest, ServerMenuGeometryAndResults) {
  // Enter gives the item's code 101, Escape gives 0; the picture must be the same for both.
  for (auto [key, want] : {std::pair{13, 101}, std::pair{27, 0}}) {
    PullMenu m = ServerMenu();
    KeyScript keys{key};
    std::string rows[3], help;
    uint8_t barAttr = 0;
    keys.BeforeKey = [&] {
      // Offset 52 is column 53, and 15 characters take in both borders.
      for (int i = 0; i < 3; ++i) rows[i] = RowText(7 + i).substr(52, 15);
      help = RowText(25);
      barAttr = CellAt(54, 8).Attr;
    };
    ShowMenu(m);
    int k = 0;
    EXPECT_EQ(MenuSelect(m, k), want);
    EXPECT_EQ(k, key);
    CloseMenu(m);
    EXPECT_EQ(rows[0], "\xD5\xCD\xCD\xCD\xCD Options \xB8");
    EXPECT_EQ(rows[1], "\xB3 Reload news \xB3");  // the item fills the inside exactly
    EXPECT_EQ(rows[2], "\xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE");
    // Seventeen characters of text and 63 blanks fill the 80 columns, so the whole row was
    // cleared.
    EXPECT_EQ(help, "Reload newsgroups" + std::string(63, ' '));
    EXPECT_EQ(barAttr, 113);
    EXPECT_EQ(RowText(8), std::string(80, '.'));  // screen back after CloseMenu
  }
}

TEST_F(MenuTest, MovementWrapsSkipsHiddenItemsAndHotKeysChoose) {
  auto menu = [] {
    PullMenu m;
    m.Items.resize(3);
    SetMenuItem(m.Items[0], " One ", 1, 'o', "", 1);
    SetMenuItem(m.Items[1], " Two ", 2, 't', "", 1);
    SetMenuItem(m.Items[2], " Six ", 6, 's', "", 1);
    m.X = 10;
    m.Y = 3;
    m.Width = 8;
    m.Height = 3;
    return m;
  };
  // Codes 1, 2 and 6 differ from the positions 1, 2 and 3, so returning a position by mistake
  // would show for the last item.
  struct Case {
    const char* Name;
    std::initializer_list<int> Keys;
    bool HideTwo;
    int Want;
  } cases[] = {
      {"up on the first is the last", {QOR_SCAN(72), 13}, false, 6},
      {"down on the last is the first", {QOR_SCAN(79), QOR_SCAN(80), 13}, false, 1},
      {"down skips a hidden item", {QOR_SCAN(80), 13}, true, 6},
      {"hot key in other case", {'T'}, false, 2},
      {"unknown character does nothing", {'x', 13}, false, 1},
      {"end then home", {QOR_SCAN(79), QOR_SCAN(71), 13}, false, 1},
  };
  for (const Case& c : cases) {
    PullMenu m = menu();
    // With item 2 hidden, Down from item 1 has to pass over it to item 3, whose code is 6.
    m.Items[1].Visible = !c.HideTwo;
    KeyScript keys(c.Keys);
    ShowMenu(m);
    int k = 0;
    EXPECT_EQ(MenuSelect(m, k), c.Want) << c.Name;
    // A hot key also ends as 13, like Enter.
    EXPECT_EQ(k, 13) << c.Name;
    CloseMenu(m);
  }
}

TEST_F(MenuTest, PaddedMenuMovesItemsInward) {
  PullMenu m;
  m.Items.resize(1);
  SetMenuItem(m.Items[0], "Item", 5, 0, "", 1);
  m.X = 10;
  m.Y = 3;
  m.Width = 8;
  m.Height = 1;
  m.Padded = true;
  KeyScript keys{13};
  std::string row;
  // Padding moves the item from (11, 4) to (12, 5), hence row 5; the nine characters from column
  // 10 include both borders.
  keys.BeforeKey = [&] { row = RowText(5).substr(9, 9); };
  ShowMenu(m);
  int k = 0;
  MenuSelect(m, k);
  CloseMenu(m);
  EXPECT_EQ(row, "\xB3 Item  \xB3");
}

}  // namespace
