// The list browser.
#include "console/ListBrowser.h"

#include <algorithm>

#include "console/ColourScheme.h"
#include "console/Keys.h"
#include "console/Screen.h"

// Runs a scrolling list whose content and reactions come from callbacks in the spec, while the
// position, search text and marks live in the caller's state. Each pass of the loop counts the
// lines, clamps the current one, scrolls and draws the window, shows it once, then reads and
// handles one key. Drawing goes to the screen buffer with AutoShow off. The bottom border is
// shared by the search text on the left and the "more" marker on the right. State outlives the
// call, so a caller can reopen the list where it was.
std::string MoreMarker(bool HiddenAbove, bool HiddenBelow) {
  const char up = char(Scheme().MoreUpChar), down = char(Scheme().MoreDownChar);
  if (HiddenAbove && HiddenBelow) return std::string(" ") + up + down + " for more ";
  if (HiddenBelow) return std::string("  ") + down + " for more ";
  if (HiddenAbove) return std::string(" ") + up + "  for more ";
  return "";
}

namespace {

std::string LineText(const ListBrowserSpec& Spec, int Line, int Row, bool Marked) {
  std::vector<std::string> texts;
  Spec.ItemText(Line, Row, texts);
  std::string s(1, Marked ? char(251) : ' ');
  for (size_t i = 0; i < texts.size() && i < 9; ++i) {
    const int w = i < Spec.Columns.size() ? Spec.Columns[i] : 0;
    std::string t = texts[i];
    if (w > 0) t.resize(size_t(w), ' ');
    s += t;
  }
  return s;
}

void DrawLines(const ListBrowserSpec& Spec, ListBrowserState& S, int Count) {
  const ColourScheme& c = Scheme();
  const int window = Spec.Y2 - Spec.Y1 - 1;
  if (S.Current < S.Top) S.Top = S.Current;
  if (S.Current >= S.Top + window) S.Top = S.Current - window + 1;
  S.Top = std::max(1, S.Top);
  const int width = Spec.X2 - Spec.FirstX;  // up to the right border
  for (int i = 1; i <= window; ++i) {
    const int line = S.Top + i - 1;
    const int row = Spec.Y1 + i;
    std::string text = line <= Count ? LineText(Spec, line, row, S.Marked.count(line) > 0) : "";
    // Pads short lines, and rows past the end of the list, so that text from the previous drawing
    // is overwritten; the lower bound keeps a negative width from becoming a huge size.
    text.resize(size_t(std::max(0, width)), ' ');
    WriteAt(Spec.FirstX, row, line == S.Current ? c.BarAttr : c.NormalAttr, text);
  }
  // The bottom border, then the markers and the search text on it.
  const BoxChars& b = BoxStyleChars(c.BoxStyle);
  // The border is redrawn on each pass because the marker and the search text can shrink or
  // vanish.
  FillArea(Spec.X1 + 1, Spec.Y2, Spec.X2 - 1, Spec.Y2, c.FrameAttr, b[1]);
  std::string more = MoreMarker(S.Top > 1, S.Top + window - 1 < Count);
  if (!more.empty()) WriteAt(Spec.X2 - 3 - int(more.size()) + 1, Spec.Y2, c.FrameAttr, more);
  if (!S.Search.empty()) WriteAt(Spec.X1 + 1, Spec.Y2, c.FrameAttr, " " + S.Search + " ");
}

}  // namespace

int ListBrowser(const ListBrowserSpec& Spec, ListBrowserState& S) {
  const ColourScheme& c = Scheme();
  const int window = Spec.Y2 - Spec.Y1 - 1;
  DrawBox(Spec.X1, Spec.Y1, Spec.X2, Spec.Y2, c.FrameAttr, c.BoxStyle, FrameFill::Clear, Spec.Title);
  int key = 0;
  for (;;) {
    // Skipped while keys are waiting, so typed-ahead keys are not held up by the help line.
    if (!KeyPending()) ShowHelpLine(Spec.Help, c.HelpAttr);
    // Counted afresh on each pass, since a handler may have added or removed lines.
    int n = Spec.Count ? Spec.Count() : 0;
    if (n == 0) {
      // Leaving here on the first pass returns 0, as no key has been read yet.
      if (!(Spec.EmptyHandler && Spec.EmptyHandler())) break;
      n = 1;
    }
    S.Current = std::clamp(S.Current, 1, n);
    {
      AutoShowOff off;
      DrawLines(Spec, S, n);
    }
    ShowScreen();
    key = ReadKey();
    if (Spec.KeyHandler) {
      // For an extended key this handler sees the leading 0; the scan code goes to ExtKeyHandler
      // below.
      int moved = Spec.KeyHandler(S.Current, key);
      if (moved >= 0) S.Current = moved;
    }
    if (key == 0) {
      int scan = ReadKey();
      if (Spec.ExtKeyHandler) Spec.ExtKeyHandler(S.Current, scan);
      switch (scan) {
        case ScanCode::Down: case ScanCode::Right: ++S.Current; break;
        case ScanCode::Up: case ScanCode::Left: --S.Current; break;
        case ScanCode::Home: S.Current = 1; break;
        case ScanCode::End: S.Current = n; break;
        case ScanCode::PgDn: S.Current += window; break;
        case ScanCode::PgUp: S.Current -= window; break;
        default: break;
      }
      S.Current = std::clamp(S.Current, 1, n);
    } else if (key == Spec.RefreshKey) {
      // the lines are drawn afresh at the top of the loop
    } else if (key >= 33 && key <= 255 && S.Search.size() < Spec.SearchLimit) {
      // The range starts at 33, so a space never enters the search text and stays free for
      // marking.
      S.Search += char(key);
      if (Spec.SearchHandler) {
        int found = Spec.SearchHandler(S.Search);
        if (found < 0) S.Search.clear();
        else S.Current = std::clamp(found, 1, n);
      }
    } else if (key == kKeyBackspace && !S.Search.empty()) {
      S.Search.pop_back();
    } else if (key == ' ' && Spec.Marking) {
      // erase returns 0 when the line was not marked, and only then is it inserted, so Space
      // toggles.
      if (!S.Marked.erase(S.Current)) S.Marked.insert(S.Current);
    } else if (key == kKeyEnter && Spec.SelectHandler) {
      SavedScreen saved;
      SaveScreen(saved);
      Spec.SelectHandler(Spec.Y1 + S.Current - S.Top + 1, S.Current);
      RestoreScreen(saved);
    }
    // Cursor keys reach this check as 0, because the scan code is not kept in key.
    if (Spec.ExitCheck && Spec.ExitCheck(key)) break;
  }
  return key;
}
