/*
 * Judges one line or piece at a time, remembering only whether the previous piece was cut.
 */
#include "mailgate/Pop3Reply.h"

Pop3Status ParsePop3Status(const std::string& Line) {
  return {!Line.empty() && Line[0] == '+', Line.substr(0, kPop3StatusTextLimit)};
}

Pop3MultiLine::Step Pop3MultiLine::Take(std::string& Line, LineEnd End) {
  const bool lineStart = !InsideLine;
  InsideLine = End == LineEnd::Cut;
  if (!lineStart) return Step::Text;
  // Must precede the dot removal, or a stuffed ".." would end the reply.
  if (End == LineEnd::LineFeed && Line == ".") return Step::End;
  if (!Line.empty() && Line[0] == '.') Line.erase(0, 1);  // dot-stuffing
  return Step::Text;
}
