// The word-wrapping line reader of every format, over any source of text
// characters. The message base's ReadLine runs it through its virtual text
// calls; a format whose text lies in memory runs it over direct calls, so
// the compiler can inline them (one line of a long text costs no virtual
// call per character). Source gives TextEnded, NextTextChar,
// GetTextPosition and SetTextPosition with the meaning of tMessageBase's;
// it may also give Run (the characters from the current position that lie
// in memory, all within the text) and Skip(n) (advance past n of them), and
// then plain characters and spaces inside a line are taken a run at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace wrapped_line {
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kSoftReturn = char(141);
constexpr int32_t kMaxTextLength = 255;
// Characters the reader does more with than keep: dropped ones, the line end and the space.
inline bool IsLineSpecial(char c) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    for (char s : {char(0), kLineFeed, kSoftReturn, kCarriageReturn, ' '}) t[uint8_t(s)] = true;
    return t;
  }();
  return kSpecial[uint8_t(c)];
}
}  // namespace wrapped_line

// One line of at most maxLen characters (clamped to 1..255); LineOpen is
// set when the line ended by wrapping, not by a carriage return.
template <class Source>
std::string ReadWrappedLine(Source& Text, int32_t maxLen, bool& LineOpen) {
  using namespace wrapped_line;
  // A limit below one would return empty lines forever without advancing.
  maxLen = std::clamp(maxLen, int32_t(1), kMaxTextLength);
  const bool afterWrap = LineOpen;
  LineOpen = true;
  std::string line;
  bool leadingSpaceDropped = false;
  bool endedByReturn = false;
  size_t breakLength = 0;  // 0: no break point seen
  int32_t breakPosition = 0;

  while (!endedByReturn && int32_t(line.size()) < maxLen && !Text.TextEnded()) {
    if constexpr (requires { Text.Run(); }) {
      // What the switch below does with ordinary characters and with spaces
      // after the first character, over a run; the rest goes one by one.
      const std::string_view run = Text.Run();
      const size_t room = std::min(run.size(), size_t(maxLen) - line.size());
      const int32_t at = Text.GetTextPosition();
      size_t n = 0;
      for (; n < room; ++n) {
        const char c = run[n];
        if (!IsLineSpecial(c)) continue;
        if (c != ' ' || line.size() + n == 0) break;
        breakLength = line.size() + n + 1;
        breakPosition = at + int32_t(n) + 1;
      }
      if (n > 0) {
        line.append(run.data(), n);
        Text.Skip(int32_t(n));
        continue;
      }
    }
    char c = Text.NextTextChar();
    switch (c) {
      case 0:
      case kLineFeed:
      case kSoftReturn:
        break;
      case kCarriageReturn:
        endedByReturn = true;
        LineOpen = false;
        break;
      case ' ':
        if (line.empty() && afterWrap && !leadingSpaceDropped) {
          leadingSpaceDropped = true;
          break;
        }
        line.push_back(c);
        breakLength = line.size();
        breakPosition = Text.GetTextPosition();
        break;
      default:
        line.push_back(c);
        break;
    }
  }

  if (endedByReturn || Text.TextEnded()) return line;
  // A line that fills the limit exactly still owns the carriage return right
  // behind it (past any dropped characters); wrapping it would add an empty
  // line to the text.
  const int32_t full = Text.GetTextPosition();
  while (!Text.TextEnded()) {
    char c = Text.NextTextChar();
    if (c == kCarriageReturn) {
      LineOpen = false;
      return line;
    }
    if (c != 0 && c != kLineFeed && c != kSoftReturn) break;
  }
  if (Text.TextEnded()) return line;
  Text.SetTextPosition(full);
  // The line is full: wrap after the last space, or break hard when there was
  // none (nothing beyond the line has been fetched, so nothing is given back).
  if (breakLength > 0) {
    line.resize(breakLength);
    Text.SetTextPosition(breakPosition);
  }
  return line;
}
