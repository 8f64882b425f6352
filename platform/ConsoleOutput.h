// Text for the console. The suite's texts are code-page-437 bytes; a Linux
// terminal expects UTF-8, so when standard output is a terminal every byte
// above 127 is shown as its UTF-8 character. Output that goes to a file or a
// pipe keeps the bytes unchanged, as other programs reading it expect.
#pragma once

#include <string>

// The UTF-8 form of code-page-437 text.
std::string Cp437ToUtf8(const std::string& text);
// Writes text to standard output (translated when it is a terminal) and
// flushes it, so pieces of one line reach the console in order.
void WriteConsole(const std::string& text);
