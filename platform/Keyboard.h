// Key tests on the console for a program that otherwise only writes lines
// (qormail's Escape abort): "is a key waiting? read it", never blocking.
#pragma once

#include <unistd.h>

constexpr int kKeyEscape = 27;
// ReadKey's result for a function or cursor key (a whole escape sequence).
constexpr int kKeySpecial = 0;

// While an object lives, the console (a terminal on fd) is in
// non-canonical mode without echo, so single keys can be seen at once;
// signal keys such as Ctrl-C keep working. The previous mode comes back
// when the object goes, and also when the process ends while it lives.
// When fd is not a terminal, or the program is not in the terminal's
// foreground (started with "&"), the object does nothing and no key is
// ever seen.
class ConsoleKeys {
 public:
  explicit ConsoleKeys(int fd = STDIN_FILENO);
  ~ConsoleKeys();
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  bool IsTerminal() const { return Active; }
  bool KeyPressed() const;
  // The next key: its byte, kKeyEscape for a lone Escape, kKeySpecial for an
  // escape sequence; -1 when none is waiting.
  int ReadKey();

 private:
  int Fd;
  bool Active = false;
};

// Puts a terminal changed by a live ConsoleKeys back as it was; safe in a
// signal handler and at exit. Does nothing when no mode is changed.
void RestoreConsoleKeys();
