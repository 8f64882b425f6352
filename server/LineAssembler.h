// Whole lines out of a byte stream: bytes are added as they arrive and
// lines taken as soon as their line feed is there. The line end (LF or
// CR LF) is removed; a carriage return inside a line becomes a blank, so a
// line can never turn into two in a BBS message text. A line longer than
// kMaxLine is handed out in pieces of kMaxLine bytes.
#pragma once

#include <cstddef>
#include <string>

class LineAssembler {
 public:
  static constexpr size_t kMaxLine = 1024 * 1024;

  void Add(const char* Data, size_t Length) { Pending.append(Data, Length); }
  // The next whole line; false when none is complete yet.
  bool Next(std::string& Line);
  size_t Buffered() const { return Pending.size() - Start; }

 private:
  std::string Pending;
  size_t Start = 0;
};
