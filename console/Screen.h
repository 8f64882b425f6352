// The console's screen: an 80 x 25 buffer of cells that every drawing
// operation writes into, clipped to the screen, and shows (when AutoShow is
// on) at its end; composite drawings switch AutoShow off and show once.
// Positions are (column, row) from (1, 1).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "console/Terminal.h"

// Whether DrawFrame and its relatives clear the inside of the frame.
enum class FrameFill : bool { Keep, Clear };

using ScreenCells = std::array<Cell, kScreenColumns * kScreenRows>;

// A copy of the whole screen; empty until SaveScreen fills it.
struct SavedScreen {
  std::unique_ptr<ScreenCells> Cells;
};

// Prepares the console of a full-screen program: takes the terminal (see
// Terminal.h) and picks box style 1 instead of 4 when the terminal cannot
// show the code-page-437 frame characters. False when there is no terminal;
// drawing then only changes the buffer.
bool PrepareConsole();
// Gives the terminal back (also done at every end of the program).
void RestoreConsole();

ScreenCells& Screen();
const Cell& CellAt(int X, int Y);
// The characters of row Y (for tests and the screen's own reads).
std::string RowText(int Y);

void ShowScreen();

// Switches AutoShow off for a composite drawing and puts it back as it was
// at the end of the scope; the caller shows the buffer once.
class AutoShowOff {
 public:
  AutoShowOff();
  ~AutoShowOff();
  AutoShowOff(const AutoShowOff&) = delete;
  AutoShowOff& operator=(const AutoShowOff&) = delete;

 private:
  bool Was;
};
void WriteAt(int X, int Y, uint8_t Attr, const std::string& Text);
void WriteCentred(const std::string& Text, uint8_t Attr, int Y, int X, int Width);
void FillArea(int X1, int Y1, int X2, int Y2, uint8_t Attr, uint8_t Char);
void FillScreen(uint8_t Attr, uint8_t Char);
void SetAttrArea(int X1, int Y1, int X2, int Y2, uint8_t Attr);
void DrawFrame(int X1, int Y1, int X2, int Y2, uint8_t Attr, int Style, FrameFill Fill);
// DrawFrame and a shadow right of and below the frame.
void DrawWindow(int X1, int Y1, int X2, int Y2, uint8_t Attr, int Style, FrameFill Fill);
// DrawWindow and Title on the top border, ending just left of the top-right corner.
void DrawBox(int X1, int Y1, int X2, int Y2, uint8_t Attr, int Style, FrameFill Fill,
             const std::string& Title);
// The frame of a full-screen program, drawn in the buffer only (the caller
// shows it): the screen filled as the scheme says, row 1 in RowAttr with
// Title in yellow at its start, and the upper rule on row 2.
void DrawProgramFrame(const std::string& Title, uint8_t RowAttr);
// The help row blanked from HelpColumn on and Text written there; the part
// of Text before a carriage return goes to the row above.
void ShowHelpLine(const std::string& Text, uint8_t Attr);

void SaveScreen(SavedScreen& S);
// Puts the saved cells back, shows them and empties S.
void RestoreScreen(SavedScreen& S);

void HideCursor();
void NormalCursor();
void InsertCursor();
void BlockCursor();
void GotoXY(int X, int Y);
