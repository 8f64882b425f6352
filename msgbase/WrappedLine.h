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
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wrapped_line {
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kSoftReturn = char(141);
constexpr int32_t kMaxTextLength = 255;
// The characters that end a run of ones kept as they are (spaces are kept
// too; the last one is where a full line wraps).
inline bool StopsRun(char c) {
  static constexpr auto kStops = [] {
    std::array<bool, 256> t{};
    for (char s : {char(0), kLineFeed, kSoftReturn, kCarriageReturn}) t[uint8_t(s)] = true;
    return t;
  }();
  return kStops[uint8_t(c)];
}
// How many characters from P on (at most N) pass before one that stops a
// run; sixteen at a time where the processor can compare them so.
inline size_t PlainRunLength(const char* P, size_t N) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128(), lf = _mm_set1_epi8(kLineFeed), cr = _mm_set1_epi8(kCarriageReturn),
                soft = _mm_set1_epi8(kSoftReturn);
  for (; i + 16 <= N; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, soft)));
    if (const int bits = _mm_movemask_epi8(hit)) return i + size_t(__builtin_ctz(unsigned(bits)));
  }
#endif
  while (i < N && !StopsRun(P[i])) ++i;
  return i;
}
}  // namespace wrapped_line

// One line of at most maxLen characters (clamped to 1..255), appended to
// out (so a reader of many lines can gather them in one text without a copy
// each); LineOpen is set when the line ended by wrapping, not by a carriage
// return.
template <class Source>
void AppendWrappedLine(Source& Text, int32_t maxLen, bool& LineOpen, std::string& out) {
  using namespace wrapped_line;
  const size_t start = out.size();
  auto length = [&] { return out.size() - start; };
  // A limit below one would return empty lines forever without advancing.
  maxLen = std::clamp(maxLen, int32_t(1), kMaxTextLength);
  const bool afterWrap = LineOpen;
  LineOpen = true;
  bool leadingSpaceDropped = false;
  bool endedByReturn = false;
  size_t breakLength = 0;  // 0: no break point seen
  int32_t breakPosition = 0;
  // The last run taken: its spaces are looked for only when the break point
  // can matter (another character after it, or the line full), so a line
  // that ends with its carriage return is never searched.
  size_t runAt = 0, runLength = 0;
  int32_t runPosition = 0;
  auto settleRun = [&] {
    if (runLength == 0) return;
    if (const void* space = memrchr(out.data() + start + runAt, ' ', runLength)) {
      const size_t at = size_t(static_cast<const char*>(space) - (out.data() + start + runAt));
      breakLength = runAt + at + 1;
      breakPosition = runPosition + int32_t(at) + 1;
    }
    runLength = 0;
  };

  while (!endedByReturn && int32_t(length()) < maxLen && !Text.TextEnded()) {
    if constexpr (requires { Text.Run(); }) {
      // What the switch below does with ordinary characters and with spaces
      // after the first character, over a run; the rest goes one by one.
      const std::string_view run = Text.Run();
      const size_t room = std::min(run.size(), size_t(maxLen) - length());
      // A space that begins the line goes one by one (it may be dropped).
      const bool leadingSpace = length() == 0 && room > 0 && run[0] == ' ';
      const size_t n = leadingSpace ? 0 : PlainRunLength(run.data(), room);
      if (n > 0) {
        settleRun();
        runAt = length(), runLength = n, runPosition = Text.GetTextPosition();
        out.append(run.data(), n);
        // The carriage return right behind the run ends the line (most lines end so).
        const bool returnFollows = n < room && run[n] == kCarriageReturn;
        Text.Skip(int32_t(returnFollows ? n + 1 : n));
        if (returnFollows) {
          endedByReturn = true;
          LineOpen = false;
        }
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
        if (length() == 0 && afterWrap && !leadingSpaceDropped) {
          leadingSpaceDropped = true;
          break;
        }
        settleRun();
        out.push_back(c);
        breakLength = length();
        breakPosition = Text.GetTextPosition();
        break;
      default:
        out.push_back(c);
        break;
    }
  }

  if (endedByReturn || Text.TextEnded()) return;
  // A line that fills the limit exactly still owns the carriage return right
  // behind it (past any dropped characters); wrapping it would add an empty
  // line to the text.
  const int32_t full = Text.GetTextPosition();
  while (!Text.TextEnded()) {
    char c = Text.NextTextChar();
    if (c == kCarriageReturn) {
      LineOpen = false;
      return;
    }
    if (c != 0 && c != kLineFeed && c != kSoftReturn) break;
  }
  if (Text.TextEnded()) return;
  Text.SetTextPosition(full);
  settleRun();
  // The line is full: wrap after the last space, or break hard when there was
  // none (nothing beyond the line has been fetched, so nothing is given back).
  if (breakLength > 0) {
    out.resize(start + breakLength);
    Text.SetTextPosition(breakPosition);
  }
}

template <class Source>
std::string ReadWrappedLine(Source& Text, int32_t maxLen, bool& LineOpen) {
  std::string line;
  AppendWrappedLine(Text, maxLen, LineOpen, line);
  return line;
}
