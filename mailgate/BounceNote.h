// The note put into a message that goes to the bounce user because its
// recipient is not known on the BBS: five lines between header and body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/MessageSize.h"

// Longest text a message may have once the note is in.
constexpr size_t kBouncedTextLimit = kMessageTextBytes - 512;

// The five note lines for a message originally to recipient; time "HH:II"
// and date "DD-Mon-YYYY" are given so that the note can be checked.
std::vector<std::string> MakeBounceNote(const std::string& recipient, const std::string& timeText,
                                        const std::string& dateText);
// The note for now (local time).
std::vector<std::string> MakeBounceNote(const std::string& recipient);

// The text rebuilt from the pieces of its header block, an empty line, the
// note lines and the body, cut to kBouncedTextLimit bytes.
std::string InsertBounceNote(std::string_view text, const std::vector<std::string>& lines);

// Today as "05-Mar-2002".
std::string BounceDateText();
