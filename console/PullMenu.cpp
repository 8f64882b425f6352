// The pull-down menu.
#include "console/PullMenu.h"

#include <algorithm>
#include <cctype>

#include "console/ColourScheme.h"
#include "console/Keys.h"

namespace {

// Shows a framed menu over the current screen, lets the user move a highlight bar, and returns the
// chosen item's code. ShowMenu saves the screen and draws the frame, MenuSelect draws the items
// and handles keys, and CloseMenu puts the saved screen back, so they belong in that order. Items
// are numbered from 1 while the vector counts from 0. Drawing steps turn AutoShow off and let one
// last write with it on show the result.
int Count(const PullMenu& m) { return int(m.Items.size()); }

void Wrap(PullMenu& m) {
  if (m.Current < 1) m.Current = Count(m);
  if (m.Current > Count(m)) m.Current = 1;
}

// With X 53, Y 7 and no offsets, item 1 lands on (54, 8). Row is subtracted, so a group can begin
// again at the top: item 4 with Row 3 stands on the first item row.
void ItemPlace(const PullMenu& m, int i, int& x, int& y) {
  const PullItem& item = m.Items[size_t(i - 1)];
  const PullMenu::Offset& o = m.Offsets[std::clamp(item.Group, 1, 4) - 1];
  x = m.X + 1 + o.Column + (m.Padded ? 1 : 0);
  y = m.Y + i - o.Row + (m.Padded ? 1 : 0);
}

void DrawItems(PullMenu& m) {
  Scheme().AutoShow = false;
  for (int i = 1; i <= Count(m); ++i) {
    const PullItem& item = m.Items[size_t(i - 1)];
    if (!item.Visible) continue;
    int x, y;
    ItemPlace(m, i, x, y);
    WriteAt(x, y, item.Attr, item.Text);
  }
  Scheme().AutoShow = true;
  int x, y;
  ItemPlace(m, m.Current, x, y);
  // Written with AutoShow on again, so this one write shows the items, the bar and any new help
  // text together.
  WriteAt(x, y, Scheme().BarAttr, m.Items[size_t(m.Current - 1)].Text);
}

}  // namespace

void InitMenu(PullMenu& Menu) { Menu.Saved.Cells.reset(); }

void SetMenuItem(PullItem& Item, const std::string& Text, int32_t Code, char HotKey,
                 const std::string& Help, int Group) {
  Item.Text = Text.substr(0, 35);
  Item.Code = Code;
  Item.HotKey = HotKey;
  Item.Help = Help.substr(0, 80);
  Item.Group = Group;
  Item.Visible = true;
  // Taken from the scheme now; a later change of scheme does not reach the item.
  Item.Attr = Scheme().MenuItemAttr;
}

void ShowMenu(PullMenu& Menu) {
  SaveScreen(Menu.Saved);
  Scheme().AutoShow = false;
  DrawWindow(Menu.X, Menu.Y, Menu.X + Menu.Width, Menu.Y + Menu.Height + 1 + (Menu.Padded ? 2 : 0),
             Scheme().FrameAttr, Scheme().BoxStyle, FrameFill::Clear);
  Scheme().AutoShow = true;
  // Ends the title just left of the corner: 53 + 14 - 9 = 58, so nine characters fill columns 58
  // to 66.
  WriteAt(Menu.X + Menu.Width - int(Menu.Title.size()), Menu.Y, Scheme().TitleAttr, Menu.Title);
}

int32_t MenuSelect(PullMenu& Menu, int& Key) {
  if (Count(Menu) == 0) {
    Key = kKeyEsc;
    return 0;
  }
  int32_t result = 0;
  do {
    Wrap(Menu);
    // Key still holds the previous pass's key, or the caller's value on the first pass, and
    // decides which way hidden items are skipped.
    const bool forwards = Key == ScanCode::Down || Key == ScanCode::Right;
    // The count of tries ends the search when no item is visible.
    for (int tries = 0; !Menu.Items[size_t(Menu.Current - 1)].Visible && tries < Count(Menu); ++tries) {
      Menu.Current += forwards ? 1 : -1;
      Wrap(Menu);
    }
    const PullItem& item = Menu.Items[size_t(Menu.Current - 1)];
    const ColourScheme& s = Scheme();
    if (!item.Help.empty()) {
      Scheme().AutoShow = false;
      FillArea(s.HelpColumn, s.HelpRow, kScreenColumns, s.HelpRow, s.HelpAttr, ' ');
      WriteAt(s.HelpColumn, s.HelpRow, s.HelpAttr, item.Help);
    }
    DrawItems(Menu);
    HelpContext() = item.Code;
    Key = ReadKey();
    if (Key == 0) {
      Key = ReadKey();
      switch (Key) {
        case ScanCode::Up: case ScanCode::Left: --Menu.Current; break;
        case ScanCode::Down: case ScanCode::Right: ++Menu.Current; break;
        case ScanCode::Home: Menu.Current = 1; break;
        case ScanCode::End: Menu.Current = Count(Menu); break;
        default: break;
      }
      // The continue below still tests the loop condition, where a scan code of 13 or 27 would
      // otherwise end the menu.
      if (Key == kKeyEnter || Key == kKeyEsc) Key = -Key;  // a scan code, not Enter or Escape
      continue;
    }
    if (Key == kKeyEnter) {
      result = item.Code;
    } else if (Key == kKeyEsc) {
      result = 0;
    } else if (Key >= 32 && Key <= 255) {
      for (int i = 1; i <= Count(Menu); ++i) {
        const PullItem& hot = Menu.Items[size_t(i - 1)];
        if (hot.HotKey != 0 && std::toupper(static_cast<unsigned char>(hot.HotKey)) ==
                                   std::toupper(Key & 0xFF)) {
          Menu.Current = i;
          // Moves the bar to the chosen item before returning, so the user sees what the hot key
          // picked.
          DrawItems(Menu);
          result = hot.Code;
          // Ends the loop and reports a hot key to the caller as Enter.
          Key = kKeyEnter;
          break;
        }
      }
    }
  } while (Key != kKeyEnter && Key != kKeyEsc);
  Scheme().AutoShow = true;
  return result;
}

void CloseMenu(PullMenu& Menu) { RestoreScreen(Menu.Saved); }
