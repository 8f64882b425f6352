// POP3 replies taken apart line by line, without the socket: the status
// line ("+OK ..." or "-ERR ...") and the lines of a multi-line reply up to
// its end line ".", with the dot-stuffing undone. The connection
// (tPOP3client) reads the lines and hands them here.
#pragma once

#include <string>

#include "net/LineRules.h"

// A status line: positive when it begins with "+"; anything else (-ERR,
// an empty or damaged line) is a refusal. Text keeps at most 255 characters.
struct Pop3Status {
  bool Positive = false;
  std::string Text;
};
inline constexpr size_t kPop3StatusTextLimit = 255;
Pop3Status ParsePop3Status(const std::string& Line);

// The lines of one multi-line reply, fed as the line input gives them (a
// long line may come in pieces, each but the last ending LineEnd::Cut).
// Only a whole line "." ends the reply; a leading dot is removed from the
// start of each line (not from a piece that continues one).
class Pop3MultiLine {
 public:
  enum class Step { Text, End };
  // What Line is; for Text, Line is left without its stuffed dot.
  Step Take(std::string& Line, LineEnd End);

 private:
  bool InsideLine = false;  // the last piece was the cut start of a long line
};
