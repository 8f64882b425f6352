#include "msgbase/FtnText.h"

#include <algorithm>
#include <cstdio>

#include "runtime/Dates.h"
#include "runtime/NameCase.h"
#include "text/TextTrim.h"

namespace {

// A number made of decimal digits only, at most 65535.
bool ParseWord(const std::string& s, uint16_t& out) {
  std::string t = TrimBoth(TrimBoth(s, ' '), '\t');
  // Five digits give at most 99999, so v cannot overflow before the range check below. Leading
  // zeros count too: "000001" is refused.
  if (t.empty() || t.size() > 5) return false;
  uint32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  if (v > 0xFFFF) return false;
  out = uint16_t(v);
  return true;
}


}  // namespace

std::string AddressToText(const NetAddress& addr) {
  std::string s = std::to_string(addr.Zone.Get()) + ":" + std::to_string(addr.Net.Get()) + "/" +
                  std::to_string(addr.Node.Get());
  if (addr.Point != 0) s += "." + std::to_string(addr.Point.Get());
  return s;
}

bool TextToAddress(const std::string& text, const NetAddress& Default, NetAddress& Addr) {
  std::string rest = TrimBoth(UpperCase437(text), ' ');
  if (size_t at = rest.find('@'); at != std::string::npos) rest.erase(at);
  bool ok = true;
  uint16_t v = 0;

  // Separators are handled from left to right, each step erasing what it used, until only the node
  // is left in rest. A bad field does not stop the parse: the later ones are still filled in.
  if (size_t colon = rest.find(':'); colon != std::string::npos) {
    if (ParseWord(rest.substr(0, colon), v))
      Addr.Zone = v;
    else
      ok = false;
    rest.erase(0, colon + 1);
  } else {
    Addr.Zone = Default.Zone;
  }
  if (size_t slash = rest.find('/'); slash != std::string::npos) {
    if (ParseWord(rest.substr(0, slash), v))
      Addr.Net = v;
    else
      ok = false;
    rest.erase(0, slash + 1);
  } else {
    Addr.Net = Default.Net;
  }
  if (size_t dot = rest.find('.'); dot != std::string::npos) {
    // A point that is no number is simply no point.
    Addr.Point = ParseWord(rest.substr(dot + 1), v) ? v : 0;
    rest.erase(dot);
  } else {
    Addr.Point = 0;
  }
  rest = TrimBoth(rest, ' ');
  if (rest.empty())
    Addr.Node = Default.Node;
  else if (ParseWord(rest, v))
    Addr.Node = v;
  else
    ok = false;
  return ok;
}

void ParseAddress(std::string& Text, uint16_t& Zone, uint16_t& Net, uint16_t& Node, uint16_t& Point) {
  NextType state = nNode;
  uint32_t number = 0;
  bool haveNumber = false;
  auto take = [&](uint16_t& field) {
    if (haveNumber) field = uint16_t(number);
    number = 0;
    haveNumber = false;
  };
  for (char c : Text) {
    if (c >= '0' && c <= '9') {
      // Clamped at every digit, so a long run of digits neither overflows nor wraps: 99999 ends as
      // 65535.
      number = std::min<uint32_t>(number * 10 + uint32_t(c - '0'), 0xFFFF);
      haveNumber = true;
    } else if (c == ':') {
      take(Zone);
      // A point belongs to one node, so a new zone, net or node drops the old point.
      Point = 0;
      state = nNet;
    } else if (c == '/') {
      take(Net);
      Point = 0;
      state = nNode;
    } else if (c == '.') {
      take(Node);
      Point = 0;
      state = nPoint;
    }
  }
  // The last number has no separator after it, so state tells whose it is. In "281/3" the slash
  // stores 281 as the net and sets nNode, and the 3 left over becomes the node.
  if (haveNumber) {
    switch (state) {
      case nNet: take(Net); break;
      case nNode: take(Node); Point = 0; break;
      case nPoint: take(Point); break;
    }
  }
  NetAddress a;
  a.Zone = Zone;
  a.Net = Net;
  a.Node = Node;
  a.Point = Point;
  Text = AddressToText(a);
}

void ParseAddress(std::string& Text, NetAddress& addr) {
  uint16_t zone = addr.Zone, net = addr.Net, node = addr.Node, point = addr.Point;
  ParseAddress(Text, zone, net, node, point);
  addr.Zone = zone;
  addr.Net = net;
  addr.Node = node;
  addr.Point = point;
}


std::string MakeMsgIdLine(const NetAddress& Orig) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", NextMsgIdSerial());
  return std::string("\x01" "MSGID: ") + AddressToText(Orig) + " " + hex;
}

std::string HexWord(uint16_t value) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", unsigned(value));
  return buf;
}

std::string HexLong(uint32_t value) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", unsigned(value));
  return buf;
}
