// The line rules of every text protocol the suite reads (POP3, SMTP, NNTP,
// IDENT), and the pure step that finds the next line among unread bytes.
// No socket is involved: the readers (tTcpClient::RecvStrLn, LineAssembler)
// keep the bytes, this decides where a line ends and what its text is.
//
// The rules:
// - A line ends at its line feed (LF); a lone LF ends a line as CR LF does.
// - The line end taken off with the LF is the carriage return (CR) right
//   before it (LineEndCrs::One) or the whole run of CRs before it
//   (LineEndCrs::Run: the CR CR LF of a sender that added one).
// - A CR on its own never ends a line. Any CR that is not part of the line
//   end is text: kept (InnerCr::Keep) or made a blank (InnerCr::Blank, so a
//   line can never turn into two in a BBS message text).
// - LF CR: with SwallowCrAfterLf, a CR that directly follows the LF (and is
//   already buffered) goes with the line end.
// - A zero byte (NUL) is text: kept, or made a blank (Nul::Blank) so that
//   nothing after it is lost where the text meets C strings.
// - A line without LF that reaches CutFrom bytes is handed out as a piece
//   (LineEnd::Cut) of at most PieceBytes bytes; the line goes on in the next
//   piece. A piece loses no line end. With KeepCrAtCut a CR at the cut stays
//   for the next piece (it may be the first half of a CR LF); with
//   PieceEndCrs::Strip the CRs that still end a piece are dropped.
// - End of stream: bytes after the last LF (shorter than CutFrom) are no
//   line; the reader's owner drops them when the peer has gone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How a line ended: at its line feed, or cut because it reached the piece
// size before a line feed came (the line goes on in the next one).
enum class LineEnd { LineFeed, Cut };

struct LineRules {
  enum class LineEndCrs { One, Run };
  enum class InnerCr { Keep, Blank };
  enum class Nul { Keep, Blank };
  enum class PieceEndCrs { Keep, Strip };

  size_t CutFrom;     // an open line this long is handed out as a piece
  size_t PieceBytes;  // most bytes of one piece
  bool KeepCrAtCut;
  LineEndCrs EndCrs;
  bool SwallowCrAfterLf;
  InnerCr Cr;
  Nul Zero;
  PieceEndCrs PieceEnd;
};

// Replies read by tTcpClient (POP3, SMTP): CR runs before the LF go, an
// inner CR is kept, NUL becomes a blank, an open line is cut from 3584
// buffered bytes with a CR at the cut kept back, LF CR swallows the CR.
inline constexpr LineRules kReplyLineRules{3584, 4096, true, LineRules::LineEndCrs::Run, true,
                                           LineRules::InnerCr::Keep, LineRules::Nul::Blank,
                                           LineRules::PieceEndCrs::Keep};
// IDENT queries: the reply rules, and a piece loses the CRs that end it too.
inline constexpr LineRules kIdentLineRules{3584, 4096, true, LineRules::LineEndCrs::Run, true,
                                           LineRules::InnerCr::Keep, LineRules::Nul::Blank,
                                           LineRules::PieceEndCrs::Strip};
// NNTP commands and posted articles: one CR before the LF goes, every other
// CR becomes a blank, NUL is kept, an open line is cut into 1 MiB pieces.
inline constexpr size_t kCommandPieceBytes = 1024 * 1024;
inline constexpr LineRules kCommandLineRules{kCommandPieceBytes,      kCommandPieceBytes,
                                             false,                   LineRules::LineEndCrs::One,
                                             false,                   LineRules::InnerCr::Blank,
                                             LineRules::Nul::Keep,    LineRules::PieceEndCrs::Keep};

// Where the next line lies in the unread bytes: its text is the first
// TextBytes of them, Consumed bytes (text and line end) are used up.
// Length is the line with its line feed (a piece: its bytes), as a 1-based
// line-feed position; Consumed adds a swallowed CR behind it.
struct FoundLine {
  size_t TextBytes;
  size_t Length;
  size_t Consumed;
  LineEnd End;
};

// Whether FindLine may cut an open line that reached CutFrom, or only a
// line feed completes a line this time.
enum class OpenLine { Cut, Wait };

// The next line in Unread under Rules; none while no line is complete.
std::optional<FoundLine> FindLine(std::string_view Unread, const LineRules& Rules,
                                  OpenLine Open = OpenLine::Cut);
// Line := the text of Found in Unread, with CRs and NULs as Rules say.
void LineText(std::string& Line, std::string_view Unread, const FoundLine& Found, const LineRules& Rules);
