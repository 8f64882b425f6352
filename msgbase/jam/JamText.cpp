// Address and kludge texts of JAM subfields.
#include <string>

#include "msgbase/jam/JamText.h"
#include "text/TextTrim.h"

std::string JamAddressText(const NetAddress& addr) {
  std::string text = std::to_string(addr.Zone.Get()) + ":" + std::to_string(addr.Net.Get()) + "/" +
                     std::to_string(addr.Node.Get());
  if (addr.Point.Get() != 0) {
    text += '.';  // appended apart: "." + string trips a false GCC 12 -O3 warning
    text += std::to_string(addr.Point.Get());
  }
  return text;
}

// Digits pile up in number until a separator tells which part they were; the number left at the
// end is placed by the last separator seen. "2:5020/1042.3" stores 2 at ':', 5020 at '/', 1042 at
// '.' and 3 after the loop. A bare "77" sets the node, clears the point and keeps the caller's
// zone and net.
void JamParseAddress(std::string_view text, NetAddress& addr) {
  enum { kNet, kNode, kPoint } next = kNode;
  uint32_t number = 0;
  bool haveNumber = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      number = number * 10 + uint32_t(c - '0');
      if (number > 0xFFFF) number = 0xFFFF;  // no wrap-around from absurd digits
      haveNumber = true;
      continue;
    }
    if (c == ':') {
      if (haveNumber) addr.Zone = uint16_t(number);
      addr.Point = 0;
      next = kNet;
    } else if (c == '/') {
      if (haveNumber) addr.Net = uint16_t(number);
      addr.Point = 0;
      next = kNode;
    } else if (c == '.') {
      if (haveNumber) addr.Node = uint16_t(number);
      addr.Point = 0;
      next = kPoint;
    } else {
      // Skips the reset below, so a stray character does not split a number: "1a2" reads as 12.
      continue;
    }
    number = 0;
    haveNumber = false;
  }
  if (!haveNumber) return;
  switch (next) {
    case kNet: addr.Net = uint16_t(number); break;
    case kNode:
      addr.Node = uint16_t(number);
      addr.Point = 0;
      break;
    case kPoint: addr.Point = uint16_t(number); break;
  }
}

std::string CleanKludgeText(const std::string& text) {
  // With colons only, first is npos, and substr(npos) would throw; hence the empty string.
  size_t first = text.find_first_not_of(':');
  return TrimBoth(first == std::string::npos ? std::string() : text.substr(first), ' ');
}
