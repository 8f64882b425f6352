// Long lines of mail broken only where a reader would break them: at
// blanks, never inside a word, unless the word itself is longer than a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The longest line the import stores: the longest line a message base hands
// back whole (its readers ask for lines of at most 255 characters). A
// paragraph up to it stays one line, as FTN readers wrap it for their
// screen themselves; a longer one is wrapped at blanks.
constexpr size_t kLongestStoredLine = 255;

// Line cut into lines of at most width characters at its blanks (the blank
// where a line breaks is dropped); only a word longer than width is cut.
// A line that fits comes back whole, an empty one as one empty line.
std::vector<std::string> WrapLine(std::string_view line, size_t width);
