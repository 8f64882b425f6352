// The message editor's keys, word wrap and drawing.
#include "monitor/MessageEditor.h"

#include <algorithm>

#include "console/ColourScheme.h"
#include "console/Keys.h"
#include "console/Screen.h"
#include "console/Terminal.h"

namespace {

// Keeps a text as a list of lines and applies one key at a time to it. EditText reads keys and
// redraws, HandleKey changes Lines and the cursor, and Clamp then brings the cursor back into the
// text and the window. The editing methods rely on that: they index with Line and Column unchecked
// and may leave them out of range for the closing Clamp. Typing into a full line passes characters
// down through InsertOverflow, while a line that has just become full is wrapped by WrapLine.
// Lines must hold at least one line at all times.
constexpr int kCtrlP = 16, kCtrlY = 25;
constexpr int kTabBlanks = 5;

}  // namespace

bool IsWordBreak(char C) { return C == ' ' || C == '!' || C == ',' || C == '.' || C == '?'; }

bool MessageEditor::OpenEditor(int AX1, int AY1, int AX2, int AY2, Frame DrawFrame) {
  X1 = AX1, Y1 = AY1, X2 = AX2, Y2 = AY2;
  // One less than the window's columns, so that the cursor can stand behind a full line: X1 = 1
  // and X2 = 11 give a Width of 10 and a cursor column of up to 11.
  Width = std::clamp(X2 - X1, 1, kMaxLineLength);
  Height = std::max(0, Y2 - Y1);
  Lines.assign(1, "");
  Line = Column = Top = 1;
  Insert = true;
  Modified = Literal = false;
  if (DrawFrame == Frame::Drawn)
    DrawWindow(X1 - 1, Y1 - 1, X2 + 1, Y2 + 1, FrameAttr, Scheme().BoxStyle, FrameFill::Clear);
  Show();
  return true;
}

// The text is dropped here, so a caller that wants it has to take Lines first.
void MessageEditor::CloseEditor(int& OutLine, int& OutColumn) {
  OutLine = Line;
  OutColumn = Column;
  Lines.assign(1, "");
  HideCursor();
}

void MessageEditor::EditText(int& AtLine, int& AtColumn) {
  Line = AtLine;
  Column = AtColumn;
  Clamp();
  for (;;) {
    // Drawing waits until no key is pending, so a burst of keys is worked off before the next
    // redraw.
    if (!KeyPressed()) {
      Show();
      WaitTerminalInput(1);
      continue;
    }
    int key = ReadKey();
    const bool extended = key == 0;
    if (extended) key = ReadKey();
    if (!HandleKey(extended, key)) break;
  }
  AtLine = Line;
  AtColumn = Column;
}

void MessageEditor::Show() const {
  {
    AutoShowOff off;
    for (int row = Y1; row <= Y2; ++row) {
      const int line = Top + row - Y1;
      std::string text = line <= LastLine() ? Lines[size_t(line - 1)] : "";
      // Padding to the full window width wipes what a longer line left on the row.
      text.resize(size_t(X2 - X1 + 1), ' ');
      WriteAt(X1, row, TextAttr, text);
    }
  }
  GotoXY(X1 + Column - 1, Y1 + Line - Top);
  if (Insert) NormalCursor();
  else InsertCursor();
  ShowScreen();
}

bool MessageEditor::HandleKey(bool Extended, int Code) {
  // The flag holds for one key: a character is typed even if it is a control code, an extended key
  // is swallowed.
  if (Literal) {
    Literal = false;
    if (!Extended) Type(uint8_t(Code));
    Clamp();
    return true;
  }
  if (!Extended) {
    switch (Code) {
      case kKeyEsc: return false;
      case kKeyEnter: Enter(); break;
      case kKeyBackspace: Backspace(); break;
      case kKeyTab:
        // Stops at the last column within the width, so near the margin a tab gives fewer blanks.
        for (int i = 0; i < kTabBlanks && Column < Width; ++i) Type(' ');
        break;
      case kCtrlP: Literal = true; break;
      case kCtrlY: DeleteLine(); break;
      default:
        if (Code >= 32 && Code <= 255) Type(uint8_t(Code));
        break;
    }
    Clamp();
    return true;
  }
  switch (Code) {
    case ScanCode::Up: --Line; break;
    case ScanCode::Down: ++Line; break;
    case ScanCode::Left: --Column; break;
    case ScanCode::Right: ++Column; break;
    case ScanCode::Home: Column = 1; break;
    case ScanCode::End: Column = int(Current().size()) + 1; break;
    case ScanCode::PgUp: Line -= Height; break;
    case ScanCode::PgDn: Line += Height; break;
    case ScanCode::CtrlLeft: WordLeft(); break;
    case ScanCode::CtrlRight: WordRight(); break;
    case ScanCode::CtrlPgUp: Line = 1; break;
    case ScanCode::CtrlPgDn: Line = LastLine(); break;
    case ScanCode::CtrlHome: Line = Top; break;
    case ScanCode::CtrlEnd: Line = std::min(Top + Height, LastLine()); break;
    case ScanCode::Ins: Insert = !Insert; break;
    case ScanCode::Del: Delete(); break;
    default: break;
  }
  Clamp();
  return true;
}

void MessageEditor::Clamp() {
  Line = std::clamp(Line, 1, LastLine());
  Column = std::clamp(Column, 1, int(Current().size()) + 1);
  if (Line < Top) Top = Line;
  if (Line > Top + Height) Top = Line - Height;
}

// After is a 1-based line number and so also the 0-based index of the place below it. At the line
// limit Text is dropped, which InsertOverflow relies on; the other callers test the limit
// beforehand so as not to lose text.
void MessageEditor::NewLineBelow(int After, const std::string& Text) {
  if (LastLine() < kMaxLines) Lines.insert(Lines.begin() + After, Text);
}

// C goes to the front of line From and pushes that line's last character on to the next, until a
// line has room or a new one is made at the end. Words are not kept together.
void MessageEditor::InsertOverflow(int From, char C) {
  for (int l = From;; ++l) {
    if (l > LastLine()) {
      NewLineBelow(LastLine(), std::string(1, C));
      return;
    }
    std::string& t = Lines[size_t(l - 1)];
    t.insert(t.begin(), C);
    if (int(t.size()) <= Width) return;
    C = t.back();
    t.pop_back();
    if (l >= kMaxLines) return;  // the overflow of the last line is lost
  }
}

void MessageEditor::Type(uint8_t C) {
  const size_t pos = size_t(Column - 1);
  if (!Insert) {
    if (pos < Current().size()) Current()[pos] = char(C);
    else Current().push_back(char(C));
  } else {
    // Measured before the insertion, which makes a full line one character too long for a moment.
    const bool full = int(Current().size()) >= Width;
    Current().insert(Current().begin() + long(pos), char(C));
    if (full) {
      const char over = Current().back();
      Current().pop_back();
      InsertOverflow(Line + 1, over);
    }
  }
  Modified = true;
  ++Column;
  // Wrapping comes before the margin check, since it can take the cursor down with the word and
  // leave AdvanceCursor nothing to do.
  if (int(Current().size()) == Width && LastLine() < kMaxLines) WrapLine();
  AdvanceCursor();
}

// The trailing word of a full line goes to a new line below; the cursor
// goes with it when it was inside the word.
void MessageEditor::WrapLine() {
  const std::string& s = Current();
  size_t p = s.size();
  while (p > 0 && !IsWordBreak(s[p - 1])) --p;
  if (p <= 1 || p == s.size()) return;  // no break, only in column 1, or no word after it
  // Copied before the resize cuts it off and the insertion of a line may move the string that s
  // refers to.
  const std::string word = s.substr(p);
  Current().resize(p);
  NewLineBelow(Line, word);
  // With "hello worl" at width 10, p is 6 and Column 11, so the cursor goes to column 5 of the new
  // line. At p + 1 the character typed was the break itself, and the cursor stays.
  if (Column > int(p) + 1) {  // the character just typed is part of the word
    ++Line;
    Column -= int(p);
  }
}

// Past the right margin the cursor goes on at the start of the next line,
// which is made when there is none yet; at the line limit it stays put.
void MessageEditor::AdvanceCursor() {
  if (Column <= Width) return;
  if (Line == LastLine()) {
    if (LastLine() >= kMaxLines) {
      Column = Width + 1;
      return;
    }
    NewLineBelow(Line, "");
  }
  ++Line;
  Column = 1;
}

void MessageEditor::Enter() {
  if (LastLine() >= kMaxLines || Line >= kMaxLines - 1) return;
  const std::string tail = Current().substr(size_t(Column - 1));
  Current().resize(size_t(Column - 1));
  NewLineBelow(Line, tail);
  ++Line;
  Column = 1;
  Modified = true;
}

// In column 1 the line joins the previous one, as much of it as fits in the width.
void MessageEditor::Backspace() {
  if (Column > 1) {
    Current().erase(size_t(Column - 2), 1);
    --Column;
    Modified = true;
    return;
  }
  if (Line == 1) return;
  std::string& prev = Lines[size_t(Line - 2)];
  std::string& cur = Current();
  // Taken before the append, as the cursor goes to where the lines meet. "abcdefgh" and "ijklmn"
  // at width 10 leave room for "ij"; "klmn" stays below and the cursor lands in column 9.
  const int joint = int(prev.size()) + 1;
  const size_t room = size_t(std::max(0, Width - int(prev.size())));
  const size_t take = std::min(room, cur.size());
  prev += cur.substr(0, take);
  cur.erase(0, take);
  if (cur.empty()) Lines.erase(Lines.begin() + (Line - 1));
  --Line;
  Column = joint;
  Modified = true;
}

void MessageEditor::Delete() {
  std::string& cur = Current();
  if (Column <= int(cur.size())) {
    cur.erase(size_t(Column - 1), 1);
    Modified = true;
    return;
  }
  if (cur.empty()) {
    if (LastLine() > 1) {
      // Removing the last line leaves Line one too high until HandleKey clamps it.
      Lines.erase(Lines.begin() + (Line - 1));
      Modified = true;
    }
    return;
  }
  if (Line >= LastLine()) return;
  std::string& next = Lines[size_t(Line)];
  const size_t room = size_t(std::max(0, Width - int(cur.size())));
  // Starts with what fits and backs up to just after a break, unless the whole next line fits.
  // With room 8, "cd ef ghij" gives up "cd ef "; a first word that does not fit gives k = 0 and
  // nothing moves.
  size_t k = std::min(room, next.size());
  while (k > 0 && k < next.size() && !IsWordBreak(next[k - 1])) --k;
  if (k == 0) return;
  cur += next.substr(0, k);
  next.erase(0, k);
  if (next.empty()) Lines.erase(Lines.begin() + Line);
  Modified = true;
}

void MessageEditor::DeleteLine() {
  // The last line is emptied, not removed, so Lines never runs empty; otherwise the line below
  // moves up under the cursor.
  if (Line == LastLine()) Current().clear();
  else Lines.erase(Lines.begin() + (Line - 1));
  Column = 1;
  Modified = true;
}

void MessageEditor::WordLeft() {
  if (Column == 1) {
    if (Line > 1) {
      --Line;
      Column = int(Current().size()) + 1;
    }
    return;
  }
  const std::string& s = Current();
  // Index of the character left of the cursor. The loops skip breaks, then the word, and end one
  // before its start: in "ab, cd" column 5 starts at index 3, ends at -1 and gives column 1.
  int i = Column - 2;
  while (i >= 0 && IsWordBreak(s[size_t(i)])) --i;
  while (i >= 0 && !IsWordBreak(s[size_t(i)])) --i;
  Column = i + 2;
}

void MessageEditor::WordRight() {
  const std::string& s = Current();
  const int len = int(s.size());
  if (Column > len) {
    if (Line < LastLine()) {
      ++Line;
      Column = 1;
    }
    return;
  }
  // Here the word goes first and the breaks after it, so the cursor lands on the next word, or
  // behind the line when none follows.
  int i = Column - 1;
  while (i < len && !IsWordBreak(s[size_t(i)])) ++i;
  while (i < len && IsWordBreak(s[size_t(i)])) ++i;
  Column = i + 1;
}
