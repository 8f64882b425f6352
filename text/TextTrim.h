// Trimming text at its ends: one function for each set of characters that
// the mail, news and message-base code trims.
#pragma once

#include <string>
#include <string_view>

// Blanks and tabs removed at both ends (header values, names of rules).
std::string TrimBlanksAndTabs(std::string_view text);
// Blanks, tabs and carriage returns removed at both ends (header values of
// a MIME part, lines of a setup description); the part of text that is left.
std::string_view TrimBlanksTabsAndCrs(std::string_view text);
// Every leading ch removed.
std::string TrimLeading(std::string_view text, char ch);
// Every ch removed at both ends (TrimBoth(text, ' '): spaces only).
std::string TrimBoth(std::string_view text, char ch);
