// The table of section kinds, filled by the handlers' registrations, and
// the value checks they share.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "runtime/PathSeparator.h"
#include "tools/qorsetup/SetupSection.h"

// Keeps a case-blind map from section kind to factory and turns the text of a value into a field.
// SectionRegistration objects fill the map from static constructors, and the description reader
// later asks FindSection for the factory of each header. The Parse and Set helpers share one
// convention: an empty string means success, anything else is the reason for refusal, and the
// target then keeps its former value. Paths pass through ResolvePath, so relative ones land under
// BaseDir.
std::string LowerKey(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

namespace {

// Built on the first call, so registrations in other source files may run in any order during
// static initialization.
std::map<std::string, SectionFactory>& Registry() {
  static std::map<std::string, SectionFactory> table;
  return table;
}

}  // namespace

SectionRegistration::SectionRegistration(const std::string& kind, SectionFactory factory) {
  Registry()[LowerKey(kind)] = std::move(factory);
}

const SectionFactory* FindSection(const std::string& kind) {
  auto it = Registry().find(LowerKey(kind));
  return it == Registry().end() ? nullptr : &it->second;
}

// With BaseDir "/srv/bbs", "./log/x" gives "/srv/bbs/log/x"; empty and absolute values come back
// unchanged.
std::string SetupOutput::ResolvePath(const std::string& value) const {
  if (value.empty() || value[0] == '/') return value;
  if (value == "." || value == "./") return BaseDir + "/";
  std::string v = value;
  while (v.rfind("./", 0) == 0) v.erase(0, 2);
  return BaseDir + "/" + v;
}

std::string ParseNumber(const std::string& value, long long min, long long max, long long& result) {
  if (value.empty()) return "a number is missing";
  size_t start = (value[0] == '-' || value[0] == '+') ? 1 : 0;
  if (start == value.size()) return "\"" + value + "\" is not a number";
  for (size_t i = start; i < value.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(value[i]))) return "\"" + value + "\" is not a number";
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  long long v = std::strtoll(value.c_str(), nullptr, 10);
  if (errno != 0 || v < min || v > max)
    return "number " + value + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
  result = v;
  return {};
}

std::string ParseBoolean(const std::string& value, bool& result) {
  std::string v = LowerKey(value);
  if (v == "yes" || v == "true" || v == "1" || v == "on") {
    result = true;
    return {};
  }
  if (v == "no" || v == "false" || v == "0" || v == "off") {
    result = false;
    return {};
  }
  return "\"" + value + "\" is not yes or no";
}

std::string ParseAddress(const std::string& value, NetAddress& result) {
  // zone:net/node, optionally .point
  long long part[4] = {0, 0, 0, 0};
  const char seps[] = {':', '/', '.'};
  size_t pos = 0;
  std::string bad = "\"" + value + "\" is not an address of the form zone:net/node[.point]";
  // "2:280/1" yields 2, 280 and 1, and the missing "." ends the loop with point 0; "2:280/1." is
  // refused for its empty last piece.
  for (int i = 0; i < 4; ++i) {
    size_t end = value.size();
    if (i < 3) {
      size_t p = value.find(seps[i], pos);
      if (p == std::string::npos) {
        if (i < 2) return bad;
      } else {
        end = p;
      }
    }
    std::string piece = value.substr(pos, end - pos);
    // ParseNumber accepts a sign, so "+2:280/1" has to be stopped here.
    if (piece.empty() || piece[0] == '-' || piece[0] == '+') return bad;
    if (!ParseNumber(piece, 0, 65535, part[i]).empty()) return bad;
    if (end == value.size()) {
      if (i < 2) return bad;
      break;
    }
    pos = end + 1;
  }
  result.Zone = uint16_t(part[0]);
  result.Net = uint16_t(part[1]);
  result.Node = uint16_t(part[2]);
  result.Point = uint16_t(part[3]);
  return {};
}

std::string SetDirectory(PString<60>& field, const std::string& value, SetupOutput& out) {
  std::string path = out.ResolvePath(value);
  path = AddSeparator(path);
  // The limit counts the final separator, and a longer path is refused rather than cut.
  if (path.size() > 60)
    return "directory \"" + path + "\" is longer than its field (60 characters)";
  field.Set(path);
  if (!path.empty()) out.Directories[path] = true;
  return {};
}

// Area numbers start at 1. For area 300 as the first record, slot is 598, the index grows to 600
// bytes with zeros for areas not seen, and the last two bytes become 1 and 0, low byte first.
void AppendIndexedRecord(std::string& records, std::string& index, uint16_t areaNum, const void* record,
                         size_t size) {
  // Taken before the append and counted from 1, which leaves 0 free to mean no record.
  uint16_t recordNumber = uint16_t(records.size() / size + 1);
  records.append(static_cast<const char*>(record), size);
  size_t slot = size_t(areaNum - 1) * 2;
  if (index.size() < slot + 2) index.resize(slot + 2, '\0');
  index[slot] = char(recordNumber & 0xFF);
  index[slot + 1] = char(recordNumber >> 8);
}
