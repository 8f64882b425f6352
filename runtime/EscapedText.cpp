/*
 * Renders bytes as printable ASCII; doubling each backslash keeps real ones distinct from the \xNN
 * escapes.
 */
#include "runtime/EscapedText.h"

#include <cstdio>

std::string EscapeBytes(const std::string& bytes) {
  std::string out;
  // Unsigned, so byte 0xE9 is 233 and not negative.
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}
