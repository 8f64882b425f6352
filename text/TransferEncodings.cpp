/*
 * Converts bodies between raw bytes and their quoted-printable or base64 form. The
 * quoted-printable functions work line by line, while base64 gathers bits in groups of 24. The
 * decoders add to the caller's damage counter without resetting it, so it must be set beforehand;
 * DecodeBase64's count is what Base64TooDamaged then weighs against the same text.
 */
#include "text/TransferEncodings.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {


constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet, built on the first call; -1 marks a byte outside it.
const std::array<int8_t, 256>& Base64Values() {
  static const std::array<int8_t, 256> values = [] {
    std::array<int8_t, 256> v{};
    v.fill(-1);
    for (int i = 0; i < 64; ++i) v[uint8_t(kBase64Alphabet[i])] = int8_t(i);
    return v;
  }();
  return values;
}

bool IsBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string DecodeQuotedPrintable(std::string_view body, size_t& badEscapes) {
  std::string out;
  out.reserve(body.size());
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find('\n', pos);
    const bool hasEnd = end != std::string_view::npos;
    if (!hasEnd) end = body.size();
    std::string_view line = body.substr(pos, end - pos);
    pos = hasEnd ? end + 1 : end;
    // CR and trailing blanks go first, so an "=" followed by blanks at the line's end still counts
    // as a soft break.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    bool soft = false;
    for (size_t i = 0; i < line.size();) {
      const size_t eq = line.find('=', i);
      out.append(line.substr(i, (eq == std::string_view::npos ? line.size() : eq) - i));
      if (eq == std::string_view::npos) break;
      i = eq;
      if (i + 1 == line.size()) {
        soft = true;
        break;
      }
      const int hi = HexDigitValue(line[i + 1]);
      // A pair cut off by the line's end gives -1 and is treated as a bad escape.
      const int lo = i + 2 < line.size() ? HexDigitValue(line[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 3;
      } else {
        out += '=';
        ++badEscapes;
        // Steps over the "=" only, so "=ZZ" stays "=ZZ" and counts once.
        ++i;
      }
    }
    // A line ended by LF alone also gets CR LF; a last line without a line end gets none.
    if (!soft && hasEnd) out += "\r\n";
  }
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  constexpr size_t kMaxLine = 76;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    const bool hasEnd = end != std::string_view::npos;
    if (!hasEnd) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Only a CR before LF belongs to the line end; any other is escaped as "=0D".
    if (hasEnd && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t column = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const uint8_t c = uint8_t(line[i]);
      const bool last = i + 1 == line.size();
      const bool escape = c == '=' || (c < 32 && c != '\t') || c >= 127 || ((c == ' ' || c == '\t') && last) ||
                          (column == 0 && (c == '.' || (c == 'F' && line.substr(i, 5) == "From ")));
      const size_t width = escape ? 3 : 1;
      // Room for the soft break's "=" unless this is the line's last character.
      if (column + width > (last ? kMaxLine : kMaxLine - 1)) {
        out += "=\r\n";
        column = 0;
      }
      if (escape) {
        out += '=';
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
        column += 3;
      } else {
        out += char(c);
        ++column;
      }
    }
    if (!hasEnd) break;
    out += "\r\n";
    pos = end + 1;
  }
  return out;
}

std::string DecodeBase64(std::string_view text, size_t& garbage) {
  const auto& values = Base64Values();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    if (IsBlankOrLineEnd(c)) continue;
    const int v = values[uint8_t(c)];
    if (v < 0) {
      ++garbage;
      continue;
    }
    bits = (bits << 6) | uint32_t(v);
    // Four values of six bits make 24 bits, that is three bytes; each cast keeps the low eight
    // bits.
    if (++count == 4) {
      out += char(bits >> 16);
      out += char(bits >> 8);
      out += char(bits);
      bits = 0;
      count = 0;
    }
  }
  // Two values hold 12 bits, of which the low 4 are filler; three hold 18, with 2 of filler.
  // "TWE=" thus gives "Ma".
  if (count == 2) {
    out += char(bits >> 4);
  } else if (count == 3) {
    out += char(bits >> 10);
    out += char(bits >> 2);
  } else if (count == 1) {
    ++garbage;  // six bits make no byte
  }
  return out;
}

bool Base64TooDamaged(std::string_view text, size_t garbage) {
  size_t significant = 0;
  for (char c : text)
    if (!IsBlankOrLineEnd(c)) ++significant;
  // Of 100 characters, 25 bad ones are still accepted and 26 are too many.
  return garbage > 0 && garbage * 4 > significant;
}

std::string EncodeBase64(std::string_view bytes, Base64Lines lines) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 57 * 2 + 2);
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    // The cast to uint8_t keeps bytes above 127 from being sign-extended into the other bits.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (n > 1) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (n > 2) v |= uint8_t(bytes[i + 2]);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    // "=" stands in for missing bytes: "M" alone becomes "TQ==".
    out += n > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kBase64Alphabet[v & 63] : '=';
    // 76 characters carry 57 bytes.
    if ((column += 4) == 76 && lines == Base64Lines::Mime) {
      out += "\r\n";
      column = 0;
    }
  }
  // Ends a partly filled last line; a full one already has its CR LF, and empty input stays empty.
  if (column != 0 && lines == Base64Lines::Mime) out += "\r\n";
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
