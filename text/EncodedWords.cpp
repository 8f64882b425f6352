#include "text/EncodedWords.h"

#include <cstdint>

#include "text/TransferEncodings.h"

namespace {

struct EncodedWord {
  std::string Charset;  // upper-cased, any RFC 2231 language cut off
  std::string Bytes;    // the decoded bytes
  size_t Length = 0;    // characters the word takes in the header
};

// The encoded word at the start of s, if s starts with a well-formed one.
bool ParseEncodedWord(std::string_view s, EncodedWord& word) {
  if (s.size() < 8 || s[0] != '=' || s[1] != '?') return false;
  // Words are at most 75 characters; a longer reach only lets a header full
  // of "=?" cost a search to its end at each of them.
  constexpr size_t kLongestWord = 1024;
  s = s.substr(0, kLongestWord);
  const size_t q1 = s.find('?', 2);
  if (q1 == std::string_view::npos || q1 == 2 || q1 + 2 >= s.size() || s[q1 + 2] != '?') return false;
  const char encoding = s[q1 + 1];
  if (encoding != 'Q' && encoding != 'q' && encoding != 'B' && encoding != 'b') return false;
  const size_t textStart = q1 + 3;
  const size_t close = s.find("?=", textStart);
  if (close == std::string_view::npos) return false;
  std::string_view charset = s.substr(2, q1 - 2);
  if (charset.find_first_of(" \t") != std::string_view::npos) return false;
  if (const size_t star = charset.find('*'); star != std::string_view::npos) charset = charset.substr(0, star);
  const std::string_view text = s.substr(textStart, close - textStart);
  word.Charset.assign(charset);
  for (char& c : word.Charset)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  word.Bytes.clear();
  if (encoding == 'B' || encoding == 'b') {
    size_t garbage = 0;
    word.Bytes = DecodeBase64(text, garbage);
    if (garbage > 0) return false;
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '_') {
        word.Bytes += ' ';
      } else if (c == '=' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
        word.Bytes += char(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
        i += 2;
      } else {
        word.Bytes += c;
      }
    }
  }
  word.Length = close + 2;
  return true;
}

// No decoded character may end or start a line of the header or the text.
void BlankLineBreakers(std::string& s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\0' || c == '\x01') c = ' ';
}

}  // namespace

std::string DecodeHeaderText(std::string_view value, ConvertNote& note) {
  std::string out;
  std::string plain;    // text outside encoded words, not yet converted
  std::string pending;  // bytes of adjacent encoded words in one set
  std::string pendingSet;
  auto flushWords = [&] {
    if (pendingSet.empty()) return;
    ConvertNote wordNote;
    out += ToBbsText(pending, pendingSet, wordNote);
    note.UnknownCharset |= wordNote.UnknownCharset;
    note.InvalidBytes |= wordNote.InvalidBytes;
    note.Replaced += wordNote.Replaced;
    pending.clear();
    pendingSet.clear();
  };
  auto flushPlain = [&] {
    if (plain.empty()) return;
    out += ToBbsText(plain, "", note);
    plain.clear();
  };
  size_t i = 0;
  bool lastWasWord = false;
  while (i < value.size()) {
    EncodedWord word;
    if (value[i] == '=' && ParseEncodedWord(value.substr(i), word)) {
      // Only blanks since the last word: they are dropped (RFC 2047, 6.2).
      if (lastWasWord && plain.find_first_not_of(" \t") == std::string::npos) plain.clear();
      if (!plain.empty()) flushWords();
      flushPlain();
      if (word.Charset != pendingSet) flushWords();
      pendingSet = word.Charset;
      pending += word.Bytes;
      i += word.Length;
      lastWasWord = true;
      continue;
    }
    if (value[i] != ' ' && value[i] != '\t') {
      flushWords();
      lastWasWord = false;
    }
    plain += value[i++];
  }
  flushWords();
  flushPlain();
  BlankLineBreakers(out);
  return out;
}

std::string EncodeHeaderText(std::string_view utf8, std::string_view separator) {
  if (IsAsciiText(utf8) && utf8.find("=?") == std::string_view::npos) return std::string(utf8);
  constexpr std::string_view kPrefix = "=?utf-8?q?";
  constexpr size_t kMaxWord = 75;
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::string word;
  auto closeWord = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += separator;
    out += kPrefix;
    out += word;
    out += "?=";
    word.clear();
  };
  size_t i = 0;
  while (i < utf8.size()) {
    // One whole character: its lead byte and the continuation bytes after it.
    size_t n = 1;
    while (i + n < utf8.size() && (uint8_t(utf8[i + n]) & 0xC0) == 0x80) ++n;
    std::string piece;
    for (size_t k = 0; k < n; ++k) {
      const uint8_t c = uint8_t(utf8[i + k]);
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
      if (c == ' ') {
        piece += '_';
      } else if (plain) {
        piece += char(c);
      } else {
        piece += '=';
        piece += kHex[c >> 4];
        piece += kHex[c & 15];
      }
    }
    if (kPrefix.size() + word.size() + piece.size() + 2 > kMaxWord) closeWord();
    word += piece;
    i += n;
  }
  closeWord();
  return out;
}
