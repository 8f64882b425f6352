// The terminal behind the console's cell buffer.
#include "console/Terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/ConsoleOutput.h"
#include "platform/ExitHandlers.h"
#include "runtime/FatalReport.h"

namespace {

termios gSavedMode{};
volatile sig_atomic_t gOpen = 0;
bool gMonochrome = false;
bool gExitHandlerAdded = false;
Cell gShown[kScreenColumns * kScreenRows];
bool gShownValid = false;

void EndOnLostTerminal() { EndProcess(1); }

// A signal that ends the program by default gives the terminal back first.
void RestoreAndEnd(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void RestoreOnEndingSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO))
      signal(sig, RestoreAndEnd);
  }
}
void (*gLostHandler)() = EndOnLostTerminal;

// Leave the alternate screen, cursor visible and steady, colours reset.
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?1049l";

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// The unicode glyphs of the characters 0 to 31 in code page 437.
constexpr char16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// DOS colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
int AnsiColour(int dos) { return (dos & 0x0A) | ((dos & 1) << 2) | ((dos & 4) >> 2); }

}  // namespace

std::string GlyphUtf8(uint8_t Char) {
  if (Char >= 32 && Char != 127) return Cp437ToUtf8(std::string(1, char(Char)));
  std::string out;
  AppendUtf8(out, Char == 127 ? char16_t(0x2302) : kLowGlyphs[Char]);
  return out;
}

std::string AttributeSequence(uint8_t Attr, bool Monochrome) {
  const int fore = Attr & 15, back = Attr >> 4;
  if (Monochrome) {
    // Light on dark stays plain (bold when bright); a light background is reverse video.
    std::string s = "\x1b[0";
    if (back >= 7 && fore < 7) s += ";7";
    else if (fore >= 8) s += ";1";
    if (fore == 0 && back == 0) s += ";8";  // black on black: hidden
    return s + "m";
  }
  const int f = AnsiColour(fore & 7), b = AnsiColour(back & 7);
  std::string s = "\x1b[0;";
  s += std::to_string(fore >= 8 ? 90 + f : 30 + f);
  s += ';';
  s += std::to_string(back >= 8 ? 100 + b : 40 + b);
  return s + "m";
}

bool TerminalIsMonochrome() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour && *noColour) return true;
  const char* term = std::getenv("TERM");
  if (!term || !*term) return true;
  for (const char* plain : {"dumb", "vt52", "vt100", "vt102", "vt220", "vt320", "ansi-mono"})
    if (std::strcmp(term, plain) == 0) return true;
  return false;
}

bool TerminalAvailable() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return false;
  pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground >= 0 && foreground == ::getpgrp();
}

bool OpenTerminal(bool RawKeys) {
  if (gOpen) return true;
  if (!TerminalAvailable()) return false;
  if (::tcgetattr(STDIN_FILENO, &gSavedMode) != 0) return false;
  gMonochrome = TerminalIsMonochrome();
  termios mode = gSavedMode;
  mode.c_lflag &= tcflag_t(~(ICANON | ECHO | IEXTEN));
  mode.c_iflag &= tcflag_t(~(ICRNL | INLCR | IGNCR));
  if (RawKeys) {
    mode.c_lflag &= tcflag_t(~ISIG);
    mode.c_iflag &= tcflag_t(~(IXON | IXOFF));
  }
  // Ctrl-Z is a key (the Alt emulation), never a suspension.
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  if (!gExitHandlerAdded) {
    gExitHandlerAdded = true;
    AddExitHandler(RestoreTerminal);
    AddFatalReportHook(RestoreTerminal);  // before the report is printed
    // (A program that takes these signals itself, on a thread of its own,
    // keeps them blocked, so this handler never runs there.)
    RestoreOnEndingSignals();
  }
  gOpen = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
    gOpen = 0;
    return false;
  }
  static constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
  WriteAll(kEnter, sizeof kEnter - 1);
  gShownValid = false;
  return true;
}

bool TerminalOpen() { return gOpen; }

void RestoreTerminal() {
  if (!gOpen) return;
  gOpen = 0;
  WriteAll(kLeave, sizeof kLeave - 1);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
}

void InvalidateTerminal() { gShownValid = false; }

void ShowCells(const Cell* Cells, int X, int Y, CursorShape Shape) {
  if (!gOpen) return;
  std::string out = "\x1b[?25l";
  int lastAttr = -1;
  int atRow = -1, atColumn = -1;  // where the terminal's cursor is after the last cell sent
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const Cell& cell = Cells[r * kScreenColumns + c];
      Cell& shown = gShown[r * kScreenColumns + c];
      if (gShownValid && shown == cell) continue;
      // Absolute moves: a cell in the last column never makes the terminal wrap or scroll.
      if (atRow != r || atColumn != c) out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      if (cell.Attr != lastAttr) {
        out += AttributeSequence(cell.Attr, gMonochrome);
        lastAttr = cell.Attr;
      }
      out += GlyphUtf8(cell.Char);
      shown = cell;
      atRow = r;
      atColumn = c + 1;
    }
  }
  gShownValid = true;
  out += "\x1b[0m";
  if (Shape != CursorShape::Hidden) {
    out += "\x1b[" + std::to_string(Y) + ";" + std::to_string(X) + "H";
    out += Shape == CursorShape::Insert ? "\x1b[4 q" : Shape == CursorShape::Block ? "\x1b[2 q" : "\x1b[0 q";
    out += "\x1b[?25h";
  }
  WriteAll(out.data(), out.size());
}

void SetTerminalLostHandler(void (*Handler)()) { gLostHandler = Handler; }

int ReadTerminalByte(int TimeoutMs) {
  if (!gOpen) return -1;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, TimeoutMs) <= 0) return -1;
  unsigned char b;
  ssize_t n = (p.revents & POLLIN) ? ::read(STDIN_FILENO, &b, 1) : 0;
  if (n == 1) return b;
  if (n == 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    // The terminal has gone (its window closed): nothing more to show or read.
    gOpen = 0;
    if (gLostHandler) gLostHandler();
  }
  return -1;
}

void WaitTerminalInput(int Ms) {
  if (!gOpen) {
    ::usleep(useconds_t(Ms) * 1000);
    return;
  }
  pollfd p{STDIN_FILENO, POLLIN, 0};
  ::poll(&p, 1, Ms);
}
