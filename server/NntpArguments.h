// How the news commands read their arguments: article numbers, Message-IDs
// and ranges of numbers.
#pragma once

#include <cstdint>
#include <string>

// A decimal number, or 0 for text that is not one.
int32_t NumberOf(const std::string& Text);
// The argument names an article by Message-ID ("<...>").
inline bool IsMessageIdArgument(const std::string& A) { return !A.empty() && A[0] == '<'; }
// "n", "n-" (to Highest) or "n-m"; false for anything else.
bool ParseArticleRange(const std::string& Text, int32_t Highest, int32_t& From, int32_t& To);
