// The behaviour every format shares: composing through AddChar, the
// word-wrapping line reader and the highest active message.
#include "msgbase/MessageBase.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kSoftReturn = char(141);
constexpr char kKludgeMark = 1;
constexpr int32_t kMaxTextLength = 255;

std::mutex& ExportDirectoryLock() {
  static std::mutex lock;
  return lock;
}
std::string& ExportDirectoryValue() {
  static std::string dir;
  return dir;
}

}  // namespace

void SetExportDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> guard(ExportDirectoryLock());
  ExportDirectoryValue() = dir;
}

std::string ExportDirectory() {
  std::lock_guard<std::mutex> guard(ExportDirectoryLock());
  return ExportDirectoryValue();
}

void tMessageBase::AddText(const std::string& text) {
  for (char c : text) AddChar(c);
}

void tMessageBase::AddLine(const std::string& text) {
  AddText(text);
  AddChar(kCarriageReturn);
}

void tMessageBase::AddKludgeLine(const std::string& line) { AddLine(line); }

std::string tMessageBase::ReadLine(int32_t maxLen) {
  // A limit below one would return empty lines forever without advancing.
  maxLen = std::clamp(maxLen, int32_t(1), kMaxTextLength);
  const bool afterWrap = LineOpen;
  LineOpen = true;
  std::string line;
  bool leadingSpaceDropped = false;
  bool endedByReturn = false;
  size_t breakLength = 0;  // 0: no break point seen
  int32_t breakPosition = 0;

  while (!endedByReturn && int32_t(line.size()) < maxLen && !TextEnded()) {
    char c = NextTextChar();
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
        breakPosition = GetTextPosition();
        break;
      default:
        line.push_back(c);
        break;
    }
  }

  if (endedByReturn || TextEnded()) return line;
  // A line that fills the limit exactly still owns the carriage return right
  // behind it (past any dropped characters); wrapping it would add an empty
  // line to the text.
  const int32_t full = GetTextPosition();
  while (!TextEnded()) {
    char c = NextTextChar();
    if (c == kCarriageReturn) {
      LineOpen = false;
      return line;
    }
    if (c != 0 && c != kLineFeed && c != kSoftReturn) break;
  }
  if (TextEnded()) return line;
  SetTextPosition(full);
  // The line is full: wrap after the last space, or break hard when there was
  // none (nothing beyond the line has been fetched, so nothing is given back).
  if (breakLength > 0) {
    line.resize(breakLength);
    SetTextPosition(breakPosition);
  }
  return line;
}

std::string tMessageBase::ReadTextLine(int32_t maxLen) {
  std::string line;
  do {
    line = ReadLine(maxLen);
  } while (!line.empty() && line[0] == kKludgeMark && !TextEnded());
  return line;
}

int32_t tMessageBase::GetHighestActiveNumber() {
  SeekFrom(GetHighestNumber() + 1);
  if (!Found()) SeekPrevious();
  if (!Found()) return 0;
  ReadHeader();
  return GetMessageNumber();
}
