// Notices, the yes/no box, the input box and the line editor.
#include "console/Dialogs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "console/ColourScheme.h"
#include "console/Keys.h"
#include "console/Screen.h"

namespace {

// A box's left column: centred on Centre, but never left of the screen.
int BoxLeft(int Centre, int Width) { return std::max(1, Centre - Width / 2); }

}  // namespace

// Draws the box, shows it, waits, and puts the old screen back if asked. The cut to 76 characters
// plus 4 for borders and margins gives at most 80 columns, starting at column 1.
void ShowNotice(const std::string& Title, const std::string& Text, int Wait, KeepScreen Save) {
  SavedScreen saved;
  if (Save == KeepScreen::Yes) SaveScreen(saved);
  const std::string shown = Text.substr(0, 76);
  const int w = int(shown.size()) + 4;
  const int x = BoxLeft(40, w);
  {
    AutoShowOff off;
    DrawBox(x, 10, x + w - 1, 14, MakeAttr(9, 1), Scheme().BoxStyle, FrameFill::Clear, Title);
    WriteAt(x + 2, 12, MakeAttr(7, 1), shown);
  }
  ShowScreen();
  // A key typed during the half second is still queued and ends the wait at once. The timed branch
  // drains the keys, so the one that cuts it short is not read later as input.
  if (Wait == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    WaitKey();
  } else {
    TimedWait(Wait, DrainKeys::Yes);
  }
  if (Save == KeepScreen::Yes) RestoreScreen(saved);
}

bool YesNo(const std::string& Prompt, DefaultAnswer Default) {
  SavedScreen saved;
  SaveScreen(saved);
  const int length = int(Prompt.size());
  // A prompt of 8 characters gives a box from column 34 to 48, with the text at 37 and the cursor
  // just after it at 45.
  const int x = std::max(1, 38 - length / 2);
  {
    AutoShowOff off;
    DrawWindow(x, 10, x + length + 6, 14, Scheme().PromptAttr, Scheme().BoxStyle, FrameFill::Clear);
    WriteAt(x + 3, 12, Scheme().PromptAttr, Prompt);
  }
  GotoXY(x + 3 + length, 12);
  NormalCursor();
  bool answer = Default == DefaultAnswer::Yes;
  for (;;) {
    KeyPress k = WaitKey();
    // Scan codes overlap with letters: Alt-2 arrives as scan code 121, which is also 'y', and
    // would answer yes without this test.
    if (k.Extended) continue;
    if (k.Code == 'y' || k.Code == 'Y') {
      answer = true;
      break;
    }
    if (k.Code == 'n' || k.Code == 'N') {
      answer = false;
      break;
    }
    // Enter leaves answer at the default set before the loop; other keys, Escape included, go
    // round again.
    if (k.Code == kKeyEnter) break;
  }
  HideCursor();
  RestoreScreen(saved);
  // With 0 ms this does not wait; it discards keys typed ahead so that they cannot answer the next
  // prompt.
  TimedWait(0, DrainKeys::Yes);
  return answer;
}

std::string PrintableCharacters() {
  std::string s;
  // The counter is an int and each value is narrowed to char, the same conversion EditLine applies
  // to a key before looking it up, so codes above 127 match too.
  for (int c = 32; c <= 254; ++c) s += char(c);
  return s;
}

namespace {

// The line being edited and how it is shown.
struct LineEditor {
  // A reference to the caller's options, which must outlive the editor.
  const EditLineOptions& O;
  std::string Text;
  size_t Cursor = 0;  // position in Text
  size_t First = 0;   // first character shown
  bool Insert = true;

  // Moves First just far enough to keep the cursor in view, then repaints the whole field. With 10
  // characters, the cursor at 10 and 6 cells, First becomes 10 - 6 + 1 = 5, leaving one empty cell
  // for the cursor.
  void Draw() {
    const int width = std::max(0, std::min(O.FieldWidth, kScreenColumns - O.X + 1));
    if (Cursor < First) First = Cursor;
    if (width > 0 && Cursor >= First + size_t(width)) First = Cursor - size_t(width) + 1;
    AutoShowOff off;
    // Filling first wipes cells whose characters were deleted or scrolled away.
    FillArea(O.X, O.Y, O.X + width - 1, O.Y, O.Attr, Scheme().InputFillChar);
    for (int i = 0; i < width && First + size_t(i) < Text.size(); ++i) {
      uint8_t c = uint8_t(Text[First + size_t(i)]);
      uint8_t attr = O.Attr;
      // Tested before the control characters, so a masked field does not show those as letters
      // either.
      if (O.Masked) {
        c = 7;
      } else if (c < 32) {
        // Code 2 becomes 66, shown as "B"; the attribute tells it from a typed B. Text itself
        // keeps the code.
        c = uint8_t(c + 64);
        attr = Scheme().ControlCharAttr;
      }
      WriteAt(O.X + i, O.Y, attr, std::string(1, char(c)));
    }
    GotoXY(O.X + int(Cursor - First), O.Y);
    if (Insert) InsertCursor();
    else BlockCursor();
  }

  void Put(char c) {
    if (O.Upper && c >= 'a' && c <= 'z') c = char(c - 32);
    // Overwriting does not lengthen the text, so it works at MaxLen too. At the end of the text
    // overwrite mode appends like insert mode, and a character that would exceed MaxLen is
    // dropped.
    if (!Insert && Cursor < Text.size()) {
      Text[Cursor++] = c;
    } else if (int(Text.size()) < O.MaxLen) {
      Text.insert(Cursor++, 1, c);
    }
  }

  void Extended(int scan) {
    switch (scan) {
      case ScanCode::Left: if (Cursor > 0) --Cursor; break;
      case ScanCode::Right: if (Cursor < Text.size()) ++Cursor; break;
      case ScanCode::Home: Cursor = 0; break;
      case ScanCode::End: Cursor = Text.size(); break;
      case ScanCode::Ins: Insert = !Insert; break;
      case ScanCode::Del: if (Cursor < Text.size()) Text.erase(Cursor, 1); break;
      default: break;
    }
  }
};

}  // namespace

int EditLine(std::string& Value, const EditLineOptions& Options) {
  // Editing works on a copy cut to MaxLen; Value stays untouched until the end, which is what lets
  // Escape keep it.
  LineEditor e{Options, Value.substr(0, size_t(std::max(0, Options.MaxLen)))};
  e.Cursor = e.Text.size();
  int key = 0;
  for (;;) {
    e.Draw();
    KeyPress k = WaitKey();
    if (k.Extended) {
      e.Extended(k.Code);
      continue;
    }
    key = k.Code;
    // Terminators come first, so a key listed there ends editing even if it is also in Allowed or
    // has an editing function.
    if (Options.Terminators.find(char(key)) != std::string::npos) break;
    if (key == kKeyBackspace) {
      if (e.Cursor > 0) e.Text.erase(--e.Cursor, 1);
    } else if (key == 15 || key == 16) {  // Ctrl-O, Ctrl-P: the next key as it is
      // The literal key skips the terminator and Allowed tests, so Ctrl-P then Enter stores
      // character 13; Put still applies MaxLen and Upper.
      KeyPress literal = WaitKey();
      if (!literal.Extended) e.Put(char(literal.Code));
    } else if (key == 25) {  // Ctrl-Y
      e.Text.clear();
      e.Cursor = 0;
    } else if (Options.Allowed.find(char(key)) != std::string::npos) {
      e.Put(char(key));
    }
  }
  if (!(key == kKeyEsc && Options.RestoreOnEscape)) {
    Value = e.Text;
    // Put raises typed letters only; this pass also covers the text that was there at the start.
    if (Options.Upper)
      for (char& c : Value)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  const int width = std::max(0, std::min(Options.FieldWidth, kScreenColumns - Options.X + 1));
  HideCursor();
  FillArea(Options.X, Options.Y, Options.X + width - 1, Options.Y, Scheme().NormalAttr, ' ');
  return key;
}

int InputBox(std::string& Value, const std::string& Prompt, int FieldWidth, int Extra, int MaxLen,
             InputKind Kind, InputEcho Echo) {
  SavedScreen saved;
  SaveScreen(saved);
  int field = std::min(FieldWidth, 70);
  int w = field + Extra + int(Prompt.size()) + 4;
  if (w > kScreenColumns) {  // too wide: the field gives way, the box stays on the screen
    // A field of 70 with a prompt of 20 needs 94 columns, so the field shrinks by 14 to 56 and the
    // box fills columns 1 to 80.
    field = std::max(1, field - (w - kScreenColumns));
    w = kScreenColumns;
  }
  const int x = BoxLeft(40, w);
  {
    AutoShowOff off;
    DrawBox(x, 10, x + w - 1, 14, MakeAttr(9, 1), Scheme().BoxStyle, FrameFill::Clear, "");
    WriteAt(x + 2, 12, MakeAttr(14, 1), Prompt);
  }
  EditLineOptions o;
  o.X = x + 2 + int(Prompt.size());
  o.Y = 12;
  o.FieldWidth = field;
  // Falls back to the width asked for, not the reduced one, so a narrowed field scrolls instead of
  // holding less.
  o.MaxLen = MaxLen > 0 ? MaxLen : FieldWidth;
  o.Attr = MakeAttr(7, 1);
  o.Masked = Echo == InputEcho::Masked;
  o.RestoreOnEscape = true;
  o.Allowed = Kind == InputKind::DigitsOnly ? std::string("0123456789") : PrintableCharacters();
  int key = EditLine(Value, o);
  RestoreScreen(saved);
  return key;
}
