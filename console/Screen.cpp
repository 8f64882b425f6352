// The screen buffer and the drawing primitives.
#include "console/Screen.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ColourScheme.h"
#include "platform/ExitHandlers.h"

namespace {

// Keeps the console picture in one shared buffer and sends it to the terminal on request. Drawing
// calls end in Put or PutAttr, which drop cells outside the screen, and then call AutoShow, which
// shows the buffer if the scheme's flag is on. Composite drawings hold an AutoShowOff while their
// parts are drawn, so the terminal is not updated for each part. The cursor's place and shape are
// kept beside the buffer and sent along with it.
int gCursorX = 1, gCursorY = 1;
CursorShape gCursorShape = CursorShape::Hidden;

// Rows follow one another in the array: (1, 2) is index 80 and (80, 25) is 1999. There is no range
// check, so callers must test or clamp first.
Cell& At(int X, int Y) { return Screen()[size_t((Y - 1) * kScreenColumns + (X - 1))]; }
bool OnScreen(int X, int Y) { return X >= 1 && X <= kScreenColumns && Y >= 1 && Y <= kScreenRows; }

void Put(int X, int Y, uint8_t Attr, uint8_t Char) {
  if (OnScreen(X, Y)) At(X, Y) = Cell{Char, Attr};
}

// Changes the colour and keeps the character, which is how text stays readable under a shadow.
void PutAttr(int X, int Y, uint8_t Attr) {
  if (OnScreen(X, Y)) At(X, Y).Attr = Attr;
}

void AutoShow() {
  if (Scheme().AutoShow) ShowScreen();
}

// Code page 437 frames need a terminal that takes UTF-8.
bool TerminalTakesUtf8() {
  // A program starts in the "C" locale; without this call the codeset would not reflect the user's
  // settings.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

ScreenCells& Screen() {
  static ScreenCells cells{};
  return cells;
}

// Positions off the screen read the nearest edge cell: (0, 30) gives (1, 25).
const Cell& CellAt(int X, int Y) { return At(std::clamp(X, 1, kScreenColumns), std::clamp(Y, 1, kScreenRows)); }

std::string RowText(int Y) {
  std::string s;
  for (int x = 1; x <= kScreenColumns; ++x) s += char(CellAt(x, Y).Char);
  return s;
}

bool PrepareConsole() {
  if (Scheme().BoxStyle == 4 && !TerminalTakesUtf8()) Scheme().BoxStyle = 1;
  return OpenTerminal(Scheme().RawKeyboard);
}

void RestoreConsole() { RestoreTerminal(); }

void ShowScreen() { ShowCells(Screen().data(), gCursorX, gCursorY, gCursorShape); }

// Remembering the old value lets these objects nest: an inner one puts back "off", and only the
// outermost brings "on" back.
AutoShowOff::AutoShowOff() : Was(Scheme().AutoShow) { Scheme().AutoShow = false; }
AutoShowOff::~AutoShowOff() { Scheme().AutoShow = Was; }

void WriteAt(int X, int Y, uint8_t Attr, const std::string& Text) {
  // A start left of the screen is moved to column 1 with the text whole, not cut at its front; the
  // far end is cut at column 80.
  X = std::clamp(X, 1, kScreenColumns);
  Y = std::clamp(Y, 1, kScreenRows);
  for (size_t i = 0; i < Text.size() && X + int(i) <= kScreenColumns; ++i)
    Put(X + int(i), Y, Attr, uint8_t(Text[i]));
  AutoShow();
}

void WriteCentred(const std::string& Text, uint8_t Attr, int Y, int X, int Width) {
  // Four characters in a width of 10 start at X + 3. Text wider than Width starts at X and is cut
  // to fit.
  int start = X + std::max(0, (Width - int(Text.size())) / 2);
  WriteAt(start, Y, Attr, Text.substr(0, size_t(std::max(0, Width))));
}

void FillArea(int X1, int Y1, int X2, int Y2, uint8_t Attr, uint8_t Char) {
  // Limits are clipped before looping, and reversed corners draw nothing.
  for (int y = std::max(Y1, 1); y <= std::min(Y2, kScreenRows); ++y)
    for (int x = std::max(X1, 1); x <= std::min(X2, kScreenColumns); ++x) Put(x, y, Attr, Char);
  AutoShow();
}

void FillScreen(uint8_t Attr, uint8_t Char) { FillArea(1, 1, kScreenColumns, kScreenRows, Attr, Char); }

void SetAttrArea(int X1, int Y1, int X2, int Y2, uint8_t Attr) {
  for (int y = std::max(Y1, 1); y <= std::min(Y2, kScreenRows); ++y)
    for (int x = std::max(X1, 1); x <= std::min(X2, kScreenColumns); ++x) PutAttr(x, y, Attr);
  AutoShow();
}

void DrawFrame(int X1, int Y1, int X2, int Y2, uint8_t Attr, int Style, FrameFill Fill) {
  // In the style's characters, 1 is the horizontal piece, 3 the vertical, and 0, 2, 5 and 6 the
  // corners, clockwise from top left.
  const BoxChars& b = BoxStyleChars(Style);
  for (int x = X1 + 1; x < X2; ++x) {
    Put(x, Y1, Attr, b[1]);
    Put(x, Y2, Attr, b[1]);
  }
  for (int y = Y1 + 1; y < Y2; ++y) {
    Put(X1, y, Attr, b[3]);
    Put(X2, y, Attr, b[3]);
    if (Fill == FrameFill::Clear)
      for (int x = X1 + 1; x < X2; ++x) Put(x, y, Attr, ' ');
  }
  Put(X1, Y1, Attr, b[0]);
  Put(X2, Y1, Attr, b[2]);
  Put(X1, Y2, Attr, b[6]);
  Put(X2, Y2, Attr, b[5]);
  AutoShow();
}

void DrawWindow(int X1, int Y1, int X2, int Y2, uint8_t Attr, int Style, FrameFill Fill) {
  {
    AutoShowOff off;
    DrawFrame(X1, Y1, X2, Y2, Attr, Style, Fill);
    const uint8_t shadow = Scheme().ShadowAttr;
    // The shadow starts one row down and two columns in. A frame from (53, 7) to (67, 9) darkens
    // columns 68 and 69 on rows 8 to 10, and columns 55 to 69 on row 10.
    for (int y = Y1 + 1; y <= Y2 + 1; ++y) {
      PutAttr(X2 + 1, y, shadow);
      PutAttr(X2 + 2, y, shadow);
    }
    for (int x = X1 + 2; x <= X2 + 2; ++x) PutAttr(x, Y2 + 1, shadow);
  }
  AutoShow();
}

void DrawBox(int X1, int Y1, int X2, int Y2, uint8_t Attr, int Style, FrameFill Fill,
             const std::string& Title) {
  {
    AutoShowOff off;
    DrawWindow(X1, Y1, X2, Y2, Attr, Style, Fill);
    if (!Title.empty()) WriteAt(X2 - int(Title.size()), Y1, Scheme().TitleAttr, Title);
  }
  AutoShow();
}

void DrawProgramFrame(const std::string& Title, uint8_t RowAttr) {
  const ColourScheme& s = Scheme();
  // Lasts until the function returns and no AutoShow follows, so nothing is shown here.
  AutoShowOff off;
  FillScreen(s.FillAttr, s.FillChar);
  FillArea(1, 1, kScreenColumns, 1, RowAttr, ' ');
  WriteAt(1, 1, 14, Title);
  FillArea(1, 2, kScreenColumns, 2, s.RuleAttr, s.UpperRuleChar);
}

void ShowHelpLine(const std::string& Text, uint8_t Attr) {
  const ColourScheme& s = Scheme();
  {
    AutoShowOff off;
    std::string line = Text;
    size_t cr = line.find('\r');
    if (cr != std::string::npos) {
      FillArea(s.HelpColumn, s.HelpRow - 1, kScreenColumns, s.HelpRow - 1, Attr, ' ');
      WriteAt(s.HelpColumn, s.HelpRow - 1, Attr, line.substr(0, cr));
      // What follows the first carriage return goes on to the help row.
      line = line.substr(cr + 1);
    }
    FillArea(s.HelpColumn, s.HelpRow, kScreenColumns, s.HelpRow, Attr, ' ');
    WriteAt(s.HelpColumn, s.HelpRow, Attr, line);
  }
  AutoShow();
}

void SaveScreen(SavedScreen& S) {
  // The nothrow form returns null on failure, which the test below relies on. Saving twice into
  // the same S replaces the first copy.
  S.Cells.reset(new (std::nothrow) ScreenCells(Screen()));
  if (!S.Cells) {
    // The terminal is given back first, so the message is printed on the ordinary screen.
    RestoreConsole();
    std::fputs("Unable to locate enough memory for screen image.\n", stdout);
    EndProcess(255);
  }
}

void RestoreScreen(SavedScreen& S) {
  // An empty S changes nothing, so a second restore from the same S has no effect.
  if (!S.Cells) return;
  Screen() = *S.Cells;
  S.Cells.reset();
  ShowScreen();
}

// This and the cursor functions below only record the wish; the terminal follows at the next
// ShowScreen.
void HideCursor() { gCursorShape = CursorShape::Hidden; }
void NormalCursor() { gCursorShape = CursorShape::Normal; }
void InsertCursor() { gCursorShape = CursorShape::Insert; }
void BlockCursor() { gCursorShape = CursorShape::Block; }
void GotoXY(int X, int Y) {
  gCursorX = std::clamp(X, 1, kScreenColumns);
  gCursorY = std::clamp(Y, 1, kScreenRows);
}
