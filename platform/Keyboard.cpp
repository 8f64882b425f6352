// Non-canonical key polling on the console terminal, always restored.
#include "platform/Keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>

#include <cstdlib>

namespace {
// The one changed terminal of the process and its mode before the change.
int ChangedFd = -1;
termios SavedMode{};
volatile sig_atomic_t ModeChanged = 0;
bool AtExitInstalled = false;

bool ByteWaiting(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

int ReadByte(int fd) {
  unsigned char b;
  return ::read(fd, &b, 1) == 1 ? b : -1;
}
}  // namespace

void RestoreConsoleKeys() {
  if (!ModeChanged) return;
  ::tcsetattr(ChangedFd, TCSANOW, &SavedMode);
  ModeChanged = 0;
}

ConsoleKeys::ConsoleKeys(int fd) : Fd(fd) {
  if (ModeChanged || !::isatty(fd)) return;  // one changer at a time
  // A program started in the background of a shell must not touch the
  // terminal: changing its mode or reading from it would stop the program.
  // (A terminal that is not our controlling one has no foreground for us.)
  const pid_t foreground = ::tcgetpgrp(fd);
  if (foreground >= 0 && foreground != ::getpgrp()) return;
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return;
  SavedMode = mode;
  ChangedFd = fd;
  mode.c_lflag &= tcflag_t(~(ICANON | ECHO));
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  if (!AtExitInstalled) {
    std::atexit(RestoreConsoleKeys);
    AtExitInstalled = true;
  }
  ModeChanged = 1;
  if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
    ModeChanged = 0;
    return;
  }
  Active = true;
}

ConsoleKeys::~ConsoleKeys() {
  if (Active) RestoreConsoleKeys();
}

bool ConsoleKeys::KeyPressed() const { return Active && ByteWaiting(Fd, 0); }

int ConsoleKeys::ReadKey() {
  if (!KeyPressed()) return -1;
  int b = ReadByte(Fd);
  if (b != kKeyEscape) return b;
  // A terminal sends a function key as one burst beginning with Escape; a
  // lone Escape has nothing behind it.
  if (!ByteWaiting(Fd, 0)) return kKeyEscape;
  int introducer = ReadByte(Fd);
  if (introducer == '[' || introducer == 'O') {
    // Parameters and intermediates up to the final byte (0x40..0x7E).
    for (int i = 0; i < 16 && ByteWaiting(Fd, 0); ++i) {
      int c = ReadByte(Fd);
      if (c < 0 || (c >= 0x40 && c <= 0x7E && !(introducer == '[' && c == '['))) break;
    }
  }
  return kKeySpecial;
}
