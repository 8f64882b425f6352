// The message editor: a full-screen, line-oriented editor with word wrap
// for a short message to a node. Up to 500 lines of at most the window's
// width; the text starts as one empty line. The key handling (HandleKey)
// is apart from the drawing, so that tests can type into it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MessageEditor {
 public:
  static constexpr int kMaxLines = 500;
  static constexpr int kMaxLineLength = 80;

  // Text area (X1, Y1) to (X2, Y2); the frame, when wanted, one cell outside.
  enum class Frame : bool { None, Drawn };
  bool OpenEditor(int X1, int Y1, int X2, int Y2, Frame DrawFrame);
  // Runs until Escape; Line and Column give the cursor at the start and the end.
  void EditText(int& Line, int& Column);
  void CloseEditor(int& Line, int& Column);

  // One key; Extended when Code is a scan code. False for Escape.
  bool HandleKey(bool Extended, int Code);
  void Show() const;

  std::vector<std::string> Lines{""};
  int Line = 1;              // cursor line, 1-based
  int Column = 1;            // cursor column, 1 to the line's length + 1
  int Top = 1;               // first line shown
  bool Insert = true;        // typing inserts; false overwrites
  bool Modified = false;
  bool Literal = false;      // Ctrl-P: the next key is typed as it is
  int Width = 77;            // W: characters a line holds
  int Height = 22;           // H: the window shows H + 1 lines
  int X1 = 2, Y1 = 2, X2 = 79, Y2 = 24;
  uint8_t FrameAttr = 25, TextAttr = 23;

 private:
  void Type(uint8_t C);
  void InsertOverflow(int From, char C);
  void WrapLine();
  void AdvanceCursor();
  void NewLineBelow(int After, const std::string& Text);
  void Enter();
  void Backspace();
  void Delete();
  void DeleteLine();
  void WordLeft();
  void WordRight();
  void Clamp();
  int LastLine() const { return int(Lines.size()); }
  std::string& Current() { return Lines[size_t(Line - 1)]; }
};

// Word-break characters: blank, "!", ",", ".", "?".
bool IsWordBreak(char C);
