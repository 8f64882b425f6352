// [charmap FILE] or [charmap FILE N]: map record N (1 when not given) of the
// news server's character maps (writmaps.dat for what is sent to readers,
// readmaps.dat for what they post), so that nobody builds a binary map by
// hand. Records not described are left empty (they match no set).
//   From      the source set's name as CHRS kludges name it (IBMPC, CP850, LATIN-1, ...)
//   To        the target set's name (LATIN-1 for readers, IBMPC for posts)
//   Generate  yes: every character 128-255 of From written in To, or its
//             plain form of one or two characters ("ae", "<<"), "?" otherwise
//   0xNN      one character by hand: a byte (0xE4 or 228, two digits at
//             least), drop, or one or two characters ("Pt"); given after
//             Generate, it wins
// [charset]: the set the BBS keeps its text in (charset.qor in the system
// directory).
//   BbsCharset  CP437 (default), CP850, CP866 or ISO-8859-1
#include <cstring>

#include "server/NewsRecords.h"
#include "text/Charset.h"
#include "tools/qorsetup/SetupSection.h"

namespace {

std::string Unquoted(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

class CharacterMapSection : public SetupSection {
 public:
  CharacterMapSection(std::string file, size_t index) : File(std::move(file)), Index(index) {
    std::memset(&Record, 0, sizeof Record);
  }

  std::string Set(const std::string& key, const std::string& value, SetupOutput&) override {
    const std::string k = LowerKey(key);
    if (k == "from" || k == "to") {
      const std::string name = Unquoted(value);
      if (name.empty() || name.size() > 8) return "a set name of 1 to 8 characters is needed";
      char* field = k == "from" ? Record.MapFrom : Record.MapTo;
      std::memset(field, 0, 8);
      std::memcpy(field, name.data(), name.size());
      (k == "from" ? From : To) = name;
      return {};
    }
    if (k == "generate") {
      bool on = false;
      if (std::string why = ParseBoolean(value, on); !why.empty()) return why;
      if (!on) return {};
      if (From.empty() || To.empty()) return "Generate needs From and To first";
      const std::string from = CharsetOfChrs(From), to = CharsetOfChrs(To);
      if (from.empty()) return "the character set \"" + From + "\" is not known";
      if (to.empty()) return "the character set \"" + To + "\" is not known";
      for (int b = 128; b < 256; ++b) {
        const char32_t c = CodePointOf(uint8_t(b), from);
        const std::string in = c == 0xFFFD ? std::string("?") : CodePointIn(c, to);
        Put(b, in.size() <= 2 ? in : in.substr(0, 1));
      }
      return {};
    }
    if (k.rfind("0x", 0) == 0 || (!k.empty() && k[0] >= '0' && k[0] <= '9')) {
      long long byte = 0;
      const std::string digits = k.rfind("0x", 0) == 0 ? std::to_string(std::strtoll(k.c_str() + 2, nullptr, 16)) : k;
      if (std::string why = ParseNumber(digits, 128, 255, byte); !why.empty()) return "character " + key + ": " + why;
      const std::string v = LowerKey(value);
      if (v == "drop") {
        Put(int(byte), "");
        return {};
      }
      const bool number = !v.empty() && v[0] >= '0' && v[0] <= '9' && (v.size() > 1 || v == "0");
      if (!number) {
        const std::string chars = Unquoted(value);
        if (chars.empty() || chars.size() > 2) return "one or two characters, a byte or drop are needed";
        if (chars.size() == 2 && (uint8_t(chars[0]) < 32 || uint8_t(chars[1]) < 32))
          return "two characters must both be printable";
        Put(int(byte), chars);
        return {};
      }
      long long to = 0;
      const std::string n = v.rfind("0x", 0) == 0 ? std::to_string(std::strtoll(v.c_str() + 2, nullptr, 16)) : v;
      if (std::string why = ParseNumber(n, 1, 255, to); !why.empty()) return "character " + key + ": " + why;
      Put(int(byte), std::string(1, char(to)));
      return {};
    }
    return "unknown key \"" + key + "\" in [charmap]";
  }

  std::string Finish(SetupOutput& out) override {
    if (From.empty() || To.empty()) return "[charmap " + File + "] needs From and To";
    std::string& file = out.Files[File];
    const size_t at = kMapFileHeader + Index * sizeof Record;
    if (file.size() < at + sizeof Record) file.resize(at + sizeof Record, '\0');
    file.replace(at, sizeof Record, reinterpret_cast<const char*>(&Record), sizeof Record);
    return {};
  }

 private:
  // Pair (a, b) for a byte: one character as (0, c), two as (a, b), none as (0, 0).
  void Put(int byte, const std::string& chars) {
    uint8_t* pair = Record.MapTable + 2 * (byte - 128);
    pair[0] = chars.size() == 2 ? uint8_t(chars[0]) : 0;
    pair[1] = chars.empty() ? 0 : uint8_t(chars.back());
  }
  std::string File, From, To;
  size_t Index;  // 0-based record number
  CharacterMapRecord Record;
};

class CharsetSection : public SetupSection {
 public:
  std::string Set(const std::string& key, const std::string& value, SetupOutput&) override {
    if (LowerKey(key) != "bbscharset") return "unknown key \"" + key + "\" in [charset]";
    const std::string name = Unquoted(value);
    if (!SelectBbsCharset(name)) return "\"" + name + "\" is not a BBS character set (CP437, CP850, CP866, ISO-8859-1)";
    Name = BbsCharset().Name;
    return {};
  }
  std::string Finish(SetupOutput& out) override {
    if (!Name.empty()) out.Files["charset.qor"] = Name + "\r\n";
    return {};
  }

 private:
  std::string Name;
};

const SectionRegistration kCharmap("charmap", [](const std::string& argument, std::string& error) {
  const size_t blank = argument.find_first_of(" \t");
  const std::string file = LowerKey(argument.substr(0, blank));
  long long number = 1;
  if (blank != std::string::npos) {
    const std::string n = argument.substr(argument.find_first_not_of(" \t", blank));
    if (std::string why = ParseNumber(n, 1, 256, number); !why.empty()) {
      error = "[charmap] record number: " + why;
      return std::unique_ptr<SetupSection>();
    }
  }
  if (file != "writmaps.dat" && file != "readmaps.dat") {
    error = "[charmap] names writmaps.dat or readmaps.dat";
    return std::unique_ptr<SetupSection>();
  }
  return std::unique_ptr<SetupSection>(std::make_unique<CharacterMapSection>(file, size_t(number - 1)));
});
const SectionRegistration kCharset("charset", [](const std::string& argument, std::string& error) {
  if (!argument.empty()) {
    error = "[charset] takes no argument";
    return std::unique_ptr<SetupSection>();
  }
  return std::unique_ptr<SetupSection>(std::make_unique<CharsetSection>());
});

}  // namespace
