// The console's terminal: the 80 x 25 cell buffer is shown on a VT/ANSI
// terminal on its alternate screen, sending only the cells that changed, in
// one write per show. Code page 437 appears as UTF-8 (0-31 as their
// glyphs); the DOS colours become ANSI colours (bits 0 and 2 swapped,
// backgrounds 8-15 bright rather than blinking); a monochrome scheme when
// NO_COLOR is set or the terminal has fewer than 8 colours. The terminal is
// given back at every end of the program, also after a fault or a signal.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  uint8_t Char = ' ';
  uint8_t Attr = 7;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { Hidden, Normal, Insert, Block };

// NO_COLOR is set (not empty), or TERM names a terminal without colours.
bool TerminalIsMonochrome();
// Standard input and output are a terminal and the program is in its foreground.
bool TerminalAvailable();
// Takes the terminal: alternate screen, keys one by one without echo; with
// RawKeys also Ctrl-C, Ctrl-S and the like arrive as keys. False when there is none.
bool OpenTerminal(bool RawKeys);
bool TerminalOpen();
// Gives the terminal back as it was. Safe in a signal handler, at exit and
// more than once.
void RestoreTerminal();
// Brings the shown screen up to Cells (kScreenColumns * kScreenRows) and
// puts the cursor at (X, Y) in Shape.
void ShowCells(const Cell* Cells, int X, int Y, CursorShape Shape);
// The next show repaints every cell (after Ctrl-L, or after a shell).
void InvalidateTerminal();
// A byte of keyboard input within TimeoutMs (0: only what is there); -1 none.
int ReadTerminalByte(int TimeoutMs);
// What happens when the terminal goes away while the program runs (its
// window closed): by default the program ends with exit code 1.
void SetTerminalLostHandler(void (*Handler)());
// Waits at most Ms for keyboard input without taking it (a plain sleep
// when the terminal is not open).
void WaitTerminalInput(int Ms);

// The text form of a cell's character: UTF-8 of the code-page-437 glyph.
std::string GlyphUtf8(uint8_t Char);
// The SGR sequence for a DOS attribute, colour or monochrome.
std::string AttributeSequence(uint8_t Attr, bool Monochrome);
