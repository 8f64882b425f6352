// Test fixtures: Hudson base files built byte by byte from the published
// offsets of the format (never through the suite's own record types).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/JamTestFixture.h"

namespace hudsonfixture {

using jamfixture::Get16;
using jamfixture::Get32;
using jamfixture::Le32;
using jamfixture::Put16;
using jamfixture::Put32;

inline std::string Le16(uint16_t v) {
  std::string s(2, '\0');
  Put16(s, 0, v);
  return s;
}

// The text must fit the capacity: a longer one makes the result grow, and in MessageHeader that
// would push the later fields off their offsets.
inline std::string Pascal(const std::string& text, size_t capacity) {
  std::string s(capacity + 1, '\0');
  s[0] = char(text.size());
  s.replace(1, text.size(), text);
  return s;
}

// msginfo.bbs: LowMsg, HighMsg, TotalActive, 200 board counts.
inline std::string Info(uint16_t low, uint16_t high, uint16_t total, const std::vector<std::pair<int, uint16_t>>& boards = {}) {
  // 6 bytes of counters and 200 counts of 2 bytes make 406.
  std::string s(406, '\0');
  Put16(s, 0, low);
  Put16(s, 2, high);
  Put16(s, 4, total);
  // Boards count from 1 to 200, so board 3 lands at 6 + 2 * 2 = 10; boards not listed stay zero.
  for (const auto& [board, count] : boards) Put16(s, 6 + size_t(board - 1) * 2, count);
  return s;
}

inline std::string IndexRecord(uint16_t number, uint8_t board) {
  std::string s(3, '\0');
  Put16(s, 0, number);
  s[2] = char(board);
  return s;
}

inline std::string ToIndex(const std::string& name) { return Pascal(name, 35); }

// The defaults make a complete header, so a test sets just the fields it cares about. StartBlock
// and NumBlocks are overwritten by BuildBase.
struct Header {
  uint16_t MsgNum = 0, ReplyTo = 0, SeeAlso = 0, TimesRead = 0, StartBlock = 0, NumBlocks = 0;
  uint16_t DestNet = 0, DestNode = 0, OrigNet = 0, OrigNode = 0;
  uint8_t DestZone = 0, OrigZone = 0;
  uint16_t Cost = 0;
  uint8_t MsgAttr = 0, NetAttr = 0, Board = 0;
  std::string PostTime = "00:00", PostDate = "00-00-00", WhoTo = "All", WhoFrom = "Sender", Subject = "Subject";
};

// The 187-byte header.
inline std::string MessageHeader(const Header& h) {
  std::string s(187, '\0');
  Put16(s, 0, h.MsgNum);
  Put16(s, 2, h.ReplyTo);
  Put16(s, 4, h.SeeAlso);
  Put16(s, 6, h.TimesRead);
  Put16(s, 8, h.StartBlock);
  Put16(s, 10, h.NumBlocks);
  Put16(s, 12, h.DestNet);
  Put16(s, 14, h.DestNode);
  Put16(s, 16, h.OrigNet);
  Put16(s, 18, h.OrigNode);
  s[20] = char(h.DestZone);
  s[21] = char(h.OrigZone);
  Put16(s, 22, h.Cost);
  s[24] = char(h.MsgAttr);
  s[25] = char(h.NetAttr);
  s[26] = char(h.Board);
  // Each text replaces exactly its capacity plus the length byte, which keeps the record at 187
  // bytes; the subject ends it at 114 + 73.
  s.replace(27, 6, Pascal(h.PostTime, 5));
  s.replace(33, 9, Pascal(h.PostDate, 8));
  s.replace(42, 36, Pascal(h.WhoTo, 35));
  s.replace(78, 36, Pascal(h.WhoFrom, 35));
  s.replace(114, 73, Pascal(h.Subject, 72));
  return s;
}

// Text blocks of 256 bytes: a length byte and 255 bytes of text.
inline std::string Blocks(const std::string& text) {
  std::string s;
  // 300 characters give two blocks, the second holding 45 and zero-padded, 512 bytes in all. An
  // empty text gives no block.
  for (size_t at = 0; at < text.size(); at += 255) {
    std::string piece = text.substr(at, 255);
    s += Pascal(piece, 255);
  }
  return s;
}

// The whole contents of the five files of one base, kept in memory so that a test can alter bytes
// before WriteBase or compare them after ReadBase.
struct Files {
  std::string Info, Idx, ToIdx, Hdr, Txt;
};

struct Message {
  Header Hdr;
  std::string Text;
  bool Deleted = false;
};

// A base holding the messages in order; numbers, blocks and counters are
// filled in (a MsgNum of 0 means: record number + 1).
inline Files BuildBase(std::vector<Message> messages) {
  Files f;
  uint16_t high = 0, total = 0;
  std::vector<std::pair<int, uint16_t>> boards;
  // Indexed by the board number itself, which must not exceed 200. Slot 0 is counted but never
  // passed on to Info.
  std::vector<uint16_t> perBoard(201, 0);
  for (size_t i = 0; i < messages.size(); ++i) {
    // Refers to the by-value copy, so the caller's messages stay as they were.
    Header& h = messages[i].Hdr;
    if (h.MsgNum == 0) h.MsgNum = uint16_t(i + 1);
    // Must be taken before this message's text is appended: the size so far, in 256-byte blocks,
    // is the index of its first block.
    h.StartBlock = uint16_t(f.Txt.size() / 256);
    // Rounds up by the 255 characters a block carries: 255 give 1, 256 give 2, none give 0.
    h.NumBlocks = uint16_t((messages[i].Text.size() + 254) / 255);
    if (messages[i].Deleted) h.MsgAttr |= 1;
    f.Txt += Blocks(messages[i].Text);
    f.Hdr += MessageHeader(h);
    f.ToIdx += ToIndex(messages[i].Deleted ? "* Deleted *" : h.WhoTo);
    // A deleted message keeps its place in all the record files, so record i means the same
    // message in each; its header also keeps the number that the index replaces with 0xFFFF.
    f.Idx += IndexRecord(messages[i].Deleted ? 0xFFFF : h.MsgNum, h.Board);
    // Deleted messages still raise the highest number, though they are left out of the total and
    // the board counts.
    high = std::max(high, h.MsgNum);
    if (!messages[i].Deleted) {
      ++total;
      ++perBoard[h.Board];
    }
  }
  for (int b = 1; b <= 200; ++b)
    if (perBoard[size_t(b)]) boards.push_back({b, perBoard[size_t(b)]});
  // The low number is 1 whatever numbers the messages carry, even for an empty base, whose high
  // number is 0.
  f.Info = Info(1, high, total, boards);
  return f;
}

inline void WriteBase(const TempDir& dir, const Files& f) {
  dir.Write("msginfo.bbs", f.Info);
  dir.Write("msgidx.bbs", f.Idx);
  dir.Write("msgtoidx.bbs", f.ToIdx);
  dir.Write("msghdr.bbs", f.Hdr);
  dir.Write("msgtxt.bbs", f.Txt);
}

inline Files ReadBase(const TempDir& dir) {
  // The order must follow the fields of Files, as the braces fill them by position.
  return Files{dir.Read("msginfo.bbs"), dir.Read("msgidx.bbs"), dir.Read("msgtoidx.bbs"), dir.Read("msghdr.bbs"),
               dir.Read("msgtxt.bbs")};
}

inline bool operator==(const Files& a, const Files& b) {
  return a.Info == b.Info && a.Idx == b.Idx && a.ToIdx == b.ToIdx && a.Hdr == b.Hdr && a.Txt == b.Txt;
}

}  // namespace hudsonfixture
