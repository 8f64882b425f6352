/*
 * Article numbers and ranges are parsed digit by digit, and input that is malformed or too large
 * becomes 0 or a refusal. A single number may carry a sign, the parts of a range may not.
 */
#include "server/NntpArguments.h"

namespace {

bool Digits(const std::string& Text) {
  if (Text.empty() || Text.size() > 10) return false;
  for (char c : Text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

int32_t NumberOf(const std::string& Text) {
  if (Text.empty() || Text.size() > 10) return 0;
  size_t i = (Text[0] == '-' || Text[0] == '+') ? 1 : 0;
  if (i == Text.size()) return 0;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return 0;
    v = v * 10 + (Text[i] - '0');
  }
  if (Text[0] == '-') v = -v;
  // Ten characters at most cannot overflow 64 bits: "9999999999" is summed whole, then found out
  // of range.
  return v > INT32_MAX || v < INT32_MIN ? 0 : int32_t(v);
}

bool ParseArticleRange(const std::string& Text, int32_t Highest, int32_t& From, int32_t& To) {
  const size_t dash = Text.find('-');
  const std::string first = Text.substr(0, dash);
  if (!Digits(first)) return false;
  From = NumberOf(first);
  if (dash == std::string::npos) {
    To = From;
    // A lone "0" is valid, but a 0 that NumberOf returned for an overflow is not.
    return From > 0 || first == "0";
  }
  const std::string last = Text.substr(dash + 1);
  if (last.empty()) {
    To = Highest;
    return true;
  }
  if (!Digits(last)) return false;
  To = NumberOf(last);
  return true;
}
