// Text for the console. The suite's texts are code-page-437 bytes; a Linux
// terminal, the journal and cron mail expect UTF-8, so every byte above 127
// is written as its UTF-8 character, whether standard output is a terminal,
// a file or a pipe.
#pragma once

#include <cstdint>
#include <string>

// The UTF-8 form of code-page-437 text.
std::string Cp437ToUtf8(const std::string& text);
// Appends the UTF-8 form of one character of the Basic Multilingual Plane.
void AppendUtf8(std::string& out, char16_t codePoint);
// The code-page-437 byte (128..255) of a character typed on a UTF-8
// terminal; 0 when the code page has none.
int Cp437FromCodePoint(uint32_t codePoint);
// Writes text to standard output in UTF-8 and flushes it, so pieces of one line reach the console in order.
void WriteConsole(const std::string& text);
