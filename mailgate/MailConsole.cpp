// Console output of qormail. Everything goes to standard output unbuffered
// by line, so that the two pieces of a progress line and the lines written
// before an exit all reach the console in order.
#include "mailgate/MailConsole.h"

#include <cstdio>

namespace {
void Put(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
}
}  // namespace

void BulletPrefix(const std::string& text) {
  Put(std::string(" \xFE ") + text);
  std::fflush(stdout);
}

void BulletLine(const std::string& text) {
  Put(std::string(" \xFE ") + text + "\n");
  std::fflush(stdout);
}

void ConsoleText(const std::string& text) {
  Put(text);
  std::fflush(stdout);
}

void ConsoleLine(const std::string& text) {
  Put(text + "\n");
  std::fflush(stdout);
}
