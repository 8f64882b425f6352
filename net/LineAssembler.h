// Whole lines out of a byte stream that grows as it arrives (the news
// server's input): bytes are added as they come and lines taken as soon as
// they are complete, under the rules of net/LineRules.h (kCommandLineRules
// unless told otherwise). The buffer grows with a long line, up to the piece
// size of the rules.
#pragma once

#include <cstddef>
#include <string>

#include "net/LineRules.h"

class LineAssembler {
 public:
  static constexpr size_t kMaxLine = kCommandPieceBytes;

  explicit LineAssembler(const LineRules& Rules = kCommandLineRules) : Rules(Rules) {}
  void Add(const char* Data, size_t Length) { Pending.append(Data, Length); }
  // The next whole line (or piece of an over-long one); false when none is complete yet.
  bool Next(std::string& Line);
  size_t Buffered() const { return Pending.size() - Start; }

 private:
  LineRules Rules;
  std::string Pending;
  size_t Start = 0;
};
