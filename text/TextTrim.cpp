/*
 * Finds the first and last character to keep and cuts out what lies between, leaving inner blanks
 * alone.
 */
#include "text/TextTrim.h"

std::string TrimBlanksAndTabs(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

std::string_view TrimBlanksTabsAndCrs(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t\r");
  // Text made only of trimmed characters has no first character to keep, and npos must not reach
  // substr.
  if (b == std::string_view::npos) return {};
  // The result points into the caller's characters, so it must not outlive them.
  return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

std::string TrimLeading(std::string_view text, char ch) {
  size_t b = text.find_first_not_of(ch);
  return b == std::string_view::npos ? std::string() : std::string(text.substr(b));
}

std::string TrimBoth(std::string_view text, char ch) {
  size_t b = text.find_first_not_of(ch);
  if (b == std::string_view::npos) return std::string();
  size_t e = text.find_last_not_of(ch);
  return std::string(text.substr(b, e - b + 1));
}
