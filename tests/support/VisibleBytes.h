// Bytes made readable in a test's failure message: printable ASCII as it
// is, CR and LF as \r and \n, every other byte as \xNN.
#pragma once

#include <string>
#include <string_view>

inline std::string VisibleBytes(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}
