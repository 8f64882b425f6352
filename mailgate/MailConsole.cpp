// Console output of qormail. Every piece is flushed as it is written, so
// that the two pieces of a progress line and the lines written before an exit
// all reach the console in order.
#include "mailgate/MailConsole.h"

#include "platform/ConsoleOutput.h"

void BulletPrefix(const std::string& text) {
  WriteConsole(std::string(" \xFE ") + text);
}

void BulletLine(const std::string& text) {
  WriteConsole(std::string(" \xFE ") + text + "\n");
}

void ConsoleText(const std::string& text) {
  WriteConsole(text);
}

void ConsoleLine(const std::string& text) {
  WriteConsole(text + "\n");
}
