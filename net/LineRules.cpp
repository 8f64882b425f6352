#include "net/LineRules.h"

#include <algorithm>
#include <cstring>

namespace {
// Every Byte in Line becomes a blank (found with memchr: most lines have none).
void Blank(std::string& Line, char Byte) {
  for (size_t at = Line.find(Byte); at != std::string::npos; at = Line.find(Byte, at + 1)) Line[at] = ' ';
}
}  // namespace

std::optional<FoundLine> FindLine(std::string_view Unread, const LineRules& Rules, OpenLine Open) {
  const void* lf = std::memchr(Unread.data(), '\n', Unread.size());
  if (lf) {
    const size_t at = size_t(static_cast<const char*>(lf) - Unread.data());
    size_t text = at;
    if (Rules.EndCrs == LineRules::LineEndCrs::Run) {
      while (text > 0 && Unread[text - 1] == '\r') --text;
    } else if (text > 0 && Unread[text - 1] == '\r') {
      --text;
    }
    size_t used = at + 1;
    if (Rules.SwallowCrAfterLf && used < Unread.size() && Unread[used] == '\r') ++used;
    return FoundLine{text, at + 1, used, LineEnd::LineFeed};
  }
  if (Open == OpenLine::Wait || Unread.empty() || Unread.size() < Rules.CutFrom) return std::nullopt;
  size_t piece = std::min(Unread.size(), Rules.PieceBytes);
  if (Rules.KeepCrAtCut && piece > 1 && Unread[piece - 1] == '\r') --piece;
  return FoundLine{piece, piece, piece, LineEnd::Cut};
}

void LineText(std::string& Line, std::string_view Unread, const FoundLine& Found, const LineRules& Rules) {
  size_t length = Found.TextBytes;
  if (Found.End == LineEnd::Cut && Rules.PieceEnd == LineRules::PieceEndCrs::Strip)
    while (length > 0 && Unread[length - 1] == '\r') --length;
  Line.assign(Unread.data(), length);
  if (Rules.Cr == LineRules::InnerCr::Blank) Blank(Line, '\r');
  if (Rules.Zero == LineRules::Nul::Blank) Blank(Line, '\0');
}
