// Header text in RFC 2047 encoded words, both ways. Decoded header text
// stays header text: CR, LF, NUL and byte 1 from a decoded word become
// blanks, so no encoded word can start a header line or a kludge line.
#pragma once

#include <string>
#include <string_view>

#include "text/Charset.h"

// A header value in the BBS set: encoded words (Q and B, any set iconv
// knows) decoded, the blanks between adjacent encoded words dropped (and
// their bytes joined, so a character split over two words survives), 8-bit
// text outside encoded words read by the undeclared rule. A word that is not
// well formed stays as it stands.
std::string DecodeHeaderText(std::string_view value, ConvertNote& note);

// UTF-8 header text ready for a header line: unchanged when it is plain
// ASCII, otherwise encoded words in UTF-8 (Q, no word longer than 75
// characters, no character split) joined by separator ("\r\n " folds the
// line between words). Safe in a phrase, so it serves for display names too.
std::string EncodeHeaderText(std::string_view utf8, std::string_view separator = "\r\n ");
