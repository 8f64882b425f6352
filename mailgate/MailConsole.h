// Console output of qormail: bullet lines (a blank, the byte 254, a blank and
// the text) and the two-piece progress lines.
#pragma once

#include <string>

// " \xFE " + text + line end.
void BulletLine(const std::string& text);
// " \xFE " + text, no line end: the outcome follows on the same line.
void BulletPrefix(const std::string& text);
// Plain text with or without a line end.
void ConsoleLine(const std::string& text = "");
void ConsoleText(const std::string& text);
