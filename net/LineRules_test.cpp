// The line rules driven without sockets: whole blocks and byte by byte.
#include "net/LineRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines short enough to read in a failure message: long runs of one byte
// are shown as a count.
std::string Shown(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += "[";
    for (size_t i = 0; i < l.size();) {
      size_t run = l.find_first_not_of(l[i], i);
      run = (run == std::string::npos ? l.size() : run) - i;
      const std::string byte = l[i] == '\r' ? "CR" : l[i] == '\0' ? "NUL" : std::string(1, l[i]);
      out += run > 3 ? std::to_string(run) + "*" + byte : [&] {
        std::string r;
        for (size_t k = 0; k < run; ++k) r += byte;
        return r;
      }();
      i += run;
    }
    out += "]";
  }
  return out;
}

// Lines found in Input fed Chunk bytes at a time; a piece is marked "<cut>".
struct Split {
  std::vector<std::string> Lines;
  std::string Open;  // what is left when the stream ends
};
Split SplitInput(const LineRules& Rules, const std::string& Input, size_t Chunk) {
  Split got;
  std::string buffer;
  for (size_t at = 0; at < Input.size(); at += Chunk) {
    buffer.append(Input, at, Chunk);
    while (std::optional<FoundLine> found = FindLine(buffer, Rules)) {
      std::string line;
      LineText(line, buffer, *found, Rules);
      got.Lines.push_back(found->End == LineEnd::Cut ? line + "<cut>" : line);
      buffer.erase(0, found->Consumed);
    }
  }
  got.Open = buffer;
  return got;
}

struct Case {
  const char* Name;
  LineRules Rules;
  std::string Input;
  size_t Chunk;  // bytes fed at a time; 0: all at once
  std::vector<std::string> Lines;
  std::string Open;
};

const std::string kA3600(3600, 'a');

TEST(LineRules, TableOfInputs) {
  const std::string piece3584(3584, 'a'), piece1m(kCommandPieceBytes, 'h');
  const Case cases[] = {
      {"reply: CR LF and lone LF", kReplyLineRules, "AB\r\nCD\n", 0, {"AB", "CD"}, ""},
      {"reply: LF CR swallows the CR", kReplyLineRules, "AB\n\rCD\n", 0, {"AB", "CD"}, ""},
      {"reply: LF CR, the CR not yet there is text", kReplyLineRules, "AB\n\rCD\n", 1, {"AB", "\rCD"}, ""},
      {"reply: inner CR kept, the CR run before LF goes", kReplyLineRules, "A\rB\r\r\n", 1, {"A\rB"}, ""},
      {"reply: empty lines", kReplyLineRules, "\r\n\n\r\r\n", 1, {"", "", ""}, ""},
      {"reply: NUL is a blank", kReplyLineRules, std::string("AB\0CD\n", 6), 1, {"AB CD"}, ""},
      {"reply: a CR alone ends nothing", kReplyLineRules, "A\rB", 1, {}, "A\rB"},
      {"reply: tail without LF stays open", kReplyLineRules, "X\ntail", 0, {"X"}, "tail"},
      {"reply: long line cut whole from 3584 bytes", kReplyLineRules, kA3600, 0, {kA3600 + "<cut>"}, ""},
      {"reply: long line byte by byte cut at 3584", kReplyLineRules, kA3600 + "\n", 1,
       {piece3584 + "<cut>", std::string(16, 'a')}, ""},
      {"reply: a line feed found first makes a whole line", kReplyLineRules, std::string(3599, 'a') + "\r\n", 0,
       {std::string(3599, 'a')}, ""},
      {"reply: CR at the cut stays for the next piece", kReplyLineRules, std::string(3599, 'a') + "\r\n", 3600,
       {std::string(3599, 'a') + "<cut>", ""}, ""},
      {"reply: CR at the cut stays (stream ends there)", kReplyLineRules, std::string(3599, 'a') + "\r", 0,
       {std::string(3599, 'a') + "<cut>"}, "\r"},
      {"ident: a piece loses the CRs that end it", kIdentLineRules, std::string(3590, 'a') + "\r\r", 0,
       {std::string(3590, 'a') + "<cut>"}, "\r"},
      {"reply: a piece keeps the CRs that end it", kReplyLineRules, std::string(3590, 'a') + "\r\r", 0,
       {std::string(3590, 'a') + "\r<cut>"}, "\r"},
      {"command: one CR before LF goes, others are blanks", kCommandLineRules, "one\r\ntwo\nthr\ree\r\r\n", 1,
       {"one", "two", "thr ee "}, ""},
      {"command: LF CR is an LF and a CR", kCommandLineRules, "AB\n\rCD\n", 0, {"AB", " CD"}, ""},
      {"command: NUL kept", kCommandLineRules, std::string("A\0B\n", 4), 1, {std::string("A\0B", 3)}, ""},
      {"command: 1 MiB pieces, a CR at the cut is a blank", kCommandLineRules,
       std::string(kCommandPieceBytes - 1, 'h') + "\r\n", kCommandPieceBytes,
       {std::string(kCommandPieceBytes - 1, 'h') + " <cut>", ""}, ""},
      {"command: long line cut at exactly 1 MiB", kCommandLineRules, piece1m + "hh\n", kCommandPieceBytes + 2,
       {piece1m + "<cut>", "hh"}, ""},
  };
  for (const Case& c : cases) {
    Split got = SplitInput(c.Rules, c.Input, c.Chunk ? c.Chunk : c.Input.size());
    EXPECT_EQ(Shown(got.Lines), Shown(c.Lines)) << c.Name;
    EXPECT_EQ(Shown({got.Open}), Shown({c.Open})) << c.Name;
  }
}

TEST(LineRules, WaitingLeavesAnOpenLineUncut) {
  EXPECT_FALSE(FindLine(kA3600, kReplyLineRules, OpenLine::Wait));
  std::optional<FoundLine> found = FindLine(kA3600 + "\n\r", kReplyLineRules, OpenLine::Wait);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Length, 3601u) << "1-based position of the line feed";
  EXPECT_EQ(found->Consumed, 3602u) << "the CR behind it goes too";
}

}  // namespace
