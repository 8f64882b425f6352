// Whether a text begins with a prefix, exactly or with the letter case of
// A to Z ignored (header names and kludge names are ASCII).
#pragma once

#include <string_view>

bool StartsWith(std::string_view text, std::string_view prefix);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
