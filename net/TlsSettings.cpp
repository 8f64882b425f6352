// Fingerprint texts as operators copy them from `openssl x509 -fingerprint`.
#include "net/TlsSettings.h"

#include <cctype>

std::string NormalizedFingerprint(const std::string& Text) {
  std::string hex;
  for (unsigned char c : Text) {
    if (c == ':') continue;
    if (!std::isxdigit(c)) return "";
    hex += char(std::tolower(c));
  }
  return hex.size() == 64 ? hex : "";
}
