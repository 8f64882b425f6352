/*
 * Turns BBS header text into values for served articles, and posted articles into BBS text. A
 * PostedTextDecoder carries state: its HeaderLine calls must come before the body, since the
 * charset and encoding found there steer every BodyLine. Finish comes last and hands out what a
 * final soft break left in Held.
 */
#include "server/NewsCharsets.h"

#include <cctype>

#include "text/Charset.h"
#include "text/EncodedWords.h"
#include "text/TransferEncodings.h"

namespace {

std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = char(std::tolower(uint8_t(c)));
  return l;
}

bool StartsNoCase(std::string_view line, std::string_view prefix) {
  // Only the line is lowered, so prefix must be given in lower case.
  return line.size() >= prefix.size() && Lower(line.substr(0, prefix.size())) == prefix;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

void AppendNewsMimeLines(std::string& Out, std::string_view charset) {
  Out += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=";
  Out += charset;
  Out += "\r\nContent-Transfer-Encoding: 8bit\r\n";
}

std::string NewsHeaderValue(std::string_view bbsText, std::string_view chrs) {
  std::string utf8 = BbsToUtf8(bbsText, chrs);
  // Control bytes become blanks before encoding; a CR LF in a BBS subject would otherwise begin a
  // new header line.
  for (char& c : utf8)
    if (uint8_t(c) < 32 || c == 127) c = ' ';
  return EncodeHeaderText(utf8, " ");
}

bool IsPostedMimeLine(std::string_view line) {
  return StartsNoCase(line, "mime-version:") || StartsNoCase(line, "content-type:") ||
         StartsNoCase(line, "content-transfer-encoding:");
}

void PostedTextDecoder::HeaderLine(std::string_view line) {
  if (StartsNoCase(line, "content-type:")) {
    const std::string value = Lower(line.substr(13));
    const size_t at = value.find("charset=");
    if (at != std::string::npos) {
      std::string_view v = std::string_view(value).substr(at + 8);
      // For "utf-8" in quotes the closing quote is at 6, so 6 - 1 = 5 characters are kept. With no
      // closing quote the count is huge and the rest of the value is taken.
      if (!v.empty() && v[0] == '"') v = v.substr(1, v.find('"', 1) - 1);
      v = v.substr(0, v.find_first_of("; \t"));
      Charset = std::string(v);
      if (Charset == "us-ascii" || Charset == "ascii") Charset.clear();
    }
  } else if (StartsNoCase(line, "content-transfer-encoding:")) {
    QuotedPrintable = Lower(Trim(line.substr(26))) == "quoted-printable";
  }
}

std::string PostedTextDecoder::Convert(std::string_view bytes) {
  ConvertNote note;
  std::string out = ToBbsText(bytes, Charset, note);
  if (Problem.empty()) Problem = note.Describe(Charset);
  // A decoded "=0A" inside a line would otherwise split one stored line in two.
  for (char& c : out)
    if (c == '\x01' || c == '\0' || c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string PostedTextDecoder::HeaderValue(std::string_view value) {
  ConvertNote note;
  std::string out = DecodeHeaderText(value, note);
  if (Problem.empty()) Problem = note.Describe("");
  return out;
}

bool PostedTextDecoder::BodyLine(std::string_view in, std::string& line) {
  if (!QuotedPrintable) {
    line = Convert(in);
    return true;
  }
  size_t bad = 0;
  // The line end goes back on because it tells the two cases apart: "abc=" decodes to "abc", a
  // soft break, while "abc" keeps its CR LF and is complete.
  std::string decoded = DecodeQuotedPrintable(std::string(in) + "\r\n", bad);
  if (bad > 0 && Problem.empty()) Problem = "quoted-printable text with a stray \"=\", kept as written";
  const bool soft = decoded.size() < 2 || decoded.compare(decoded.size() - 2, 2, "\r\n") != 0;
  if (!soft) decoded.resize(decoded.size() - 2);
  Held += decoded;
  if (soft) return false;
  // Converted only when the line is whole, since a soft break may split a character: "=C3=" and
  // then "=A9" give one UTF-8 letter only together.
  line = Convert(Held);
  Held.clear();
  return true;
}

bool PostedTextDecoder::Finish(std::string& line) {
  // Held is filled here only when the last body line ended in a soft break; without this call its
  // text would be lost.
  if (Held.empty()) return false;
  line = Convert(Held);
  Held.clear();
  return true;
}
