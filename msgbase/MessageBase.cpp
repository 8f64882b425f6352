// The behaviour every format shares: composing through AddChar, the
// word-wrapping line reader and the highest active message.
#include "msgbase/MessageBase.h"

#include <mutex>

#include "msgbase/WrappedLine.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kKludgeMark = 1;

// Built on the first call, so the lock is ready even for a caller that runs during static
// initialization.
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

// Returns a copy made under the lock, so a later SetExportDirectory cannot change the string a
// caller holds.
std::string ExportDirectory() {
  std::lock_guard<std::mutex> guard(ExportDirectoryLock());
  return ExportDirectoryValue();
}

// Goes through the virtual AddChar, so a format that overrides only that still receives whole
// texts.
void tMessageBase::AddText(const std::string& text) {
  for (char c : text) AddChar(c);
}

void tMessageBase::AddLine(const std::string& text) {
  AddText(text);
  AddChar(kCarriageReturn);
}

void tMessageBase::AddKludgeLine(const std::string& line) { AddLine(line); }

namespace {
// The text of a base through its virtual calls, for ReadWrappedLine.
struct VirtualText {
  tMessageBase& Base;
  bool TextEnded() { return Base.TextEnded(); }
  char NextTextChar() { return Base.NextTextChar(); }
  int32_t GetTextPosition() { return Base.GetTextPosition(); }
  void SetTextPosition(int32_t Pos) { Base.SetTextPosition(Pos); }
};
}  // namespace

// LineOpen is handed on by name because LastLineWrapped reports it afterwards.
std::string tMessageBase::ReadLine(int32_t maxLen) {
  VirtualText text{*this};
  return ReadWrappedLine(text, maxLen, LineOpen);
}

void tMessageBase::ReadLineOnto(std::string& Text, int32_t maxLen) {
  VirtualText text{*this};
  AppendWrappedLine(text, maxLen, LineOpen, Text);
}

std::string tMessageBase::ReadTextLine(int32_t maxLen) {
  std::string line;
  do {
    // The empty test comes first, so line[0] is read only when there is a character; a blank line
    // is returned, not skipped.
    line = ReadLine(maxLen);
  } while (!line.empty() && line[0] == kKludgeMark && !TextEnded());
  return line;
}

// Moves the current position and loads a header, so a caller in mid-read must restore its place.
// With highest number 7, the search starts at 8 and, finding nothing there, steps back; 0 means no
// message was found.
int32_t tMessageBase::GetHighestActiveNumber() {
  SeekFrom(GetHighestNumber() + 1);
  if (!Found()) SeekPrevious();
  if (!Found()) return 0;
  ReadHeader();
  return GetMessageNumber();
}
