#include "text/Charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr char32_t kNoCharacter = 0xFFFD;

constexpr BbsCharsetInfo kBbsCharsets[] = {
    {"CP437", "CP437", "CP437 2"},
    {"CP850", "CP850", "CP850 2"},
    {"CP866", "CP866", "CP866 2"},
    {"ISO-8859-1", "ISO-8859-1", "LATIN-1 2"},
};

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u;
}

// A charset name that may reach iconv_open: plain letters, digits and
// punctuation of registered names only, so a mail cannot hand iconv a
// "//TRANSLIT" suffix, a path or anything else beyond a set's name.
bool PlainCharsetName(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
  });
}

// iconv descriptors, opened once per thread and set (the server converts
// on many threads at once).
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [name, cd] : open_)
      if (cd != iconv_t(-1)) iconv_close(cd);
  }
  // (-1) when iconv does not know the pair.
  iconv_t Get(const std::string& from, const char* to) {
    const std::string key = from + '>' + to;
    auto it = open_.find(key);
    if (it == open_.end()) it = open_.emplace(key, iconv_open(to, from.c_str())).first;
    iconv_t cd = it->second;
    if (cd != iconv_t(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // initial state
    return cd;
  }

 private:
  std::map<std::string, iconv_t> open_;
};

IconvCache& Iconvs() {
  thread_local IconvCache cache;
  return cache;
}

// Decodes text of set `from` to code points, calling put for each. A byte
// that is not text of the set is reported and read as windows-1252 (or
// skipped, while the tables are built). False when iconv does not know the
// set (nothing is put then).
enum class StrayBytes { AsWindows1252, Skipped };
template <class Put>
bool DecodeWith(const std::string& from, std::string_view text, Put put, bool& invalid,
                StrayBytes stray = StrayBytes::AsWindows1252);

char32_t Windows1252(uint8_t byte) {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = char32_t(b);
    // What iconv leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stays no character.
    for (int b = 0x80; b < 0xA0; ++b) {
      t[b] = kNoCharacter;
      bool unused = false;
      const char one = char(b);
      DecodeWith("WINDOWS-1252", std::string_view(&one, 1), [&](char32_t c) { t[b] = c; }, unused,
                 StrayBytes::Skipped);
    }
    return t;
  }();
  return table[byte];
}

template <class Put>
bool DecodeWith(const std::string& from, std::string_view text, Put put, bool& invalid, StrayBytes stray) {
  iconv_t cd = Iconvs().Get(from, "WCHAR_T");
  if (cd == iconv_t(-1)) return false;
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  wchar_t buffer[1024];
  while (inLeft > 0) {
    char* out = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    const int err = errno;
    for (const wchar_t* w = buffer; w < reinterpret_cast<wchar_t*>(out); ++w) put(char32_t(*w));
    if (rc != size_t(-1) || err == E2BIG) continue;
    // EILSEQ or an incomplete sequence at the end: one byte as windows-1252.
    invalid = true;
    if (stray == StrayBytes::AsWindows1252) put(Windows1252(uint8_t(*in)));
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // A stateful set may still hold a shift to write out.
  char* out = reinterpret_cast<char*>(buffer);
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  for (const wchar_t* w = buffer; w < reinterpret_cast<wchar_t*>(out); ++w) put(char32_t(*w));
  return true;
}

// Sets whose ASCII bytes may mean something else (shifts, wide units).
bool AsciiCompatible(const std::string& upperName) {
  for (const char* prefix : {"ISO-2022", "ISO2022", "UTF-7", "UTF7", "UTF-16", "UTF16", "UTF-32", "UTF32",
                             "UCS", "HZ", "UNICODE"})
    if (upperName.rfind(prefix, 0) == 0) return false;
  return true;
}

bool MeansAscii(const std::string& upperName) {
  return upperName.empty() || upperName == "US-ASCII" || upperName == "ASCII" || upperName == "ANSI_X3.4-1968" ||
         upperName == "US";
}

// A plain form for a character the target set may lack: first a near
// character of the same kind (tried in the set), else ASCII text.
struct PlainForm {
  char32_t From;
  char32_t Near;      // 0: none
  const char* Ascii;  // nullptr: "?"
};
// Sorted by From.
constexpr PlainForm kPlainForms[] = {
    {0x00A0, 0, " "},       {0x00A9, 0, "(C)"},     {0x00AB, 0, "<<"},      {0x00AE, 0, "(R)"},
    {0x00B7, 0x2219, "."},  {0x00BB, 0, ">>"},      {0x00D7, 0, "x"},       {0x00F7, 0, "/"},
    {0x02C6, 0, "^"},       {0x02DC, 0, "~"},       {0x2002, 0, " "},       {0x2003, 0, " "},
    {0x2009, 0, " "},       {0x2010, 0, "-"},       {0x2011, 0, "-"},       {0x2012, 0, "-"},
    {0x2013, 0, "-"},       {0x2014, 0, "-"},       {0x2015, 0, "-"},       {0x2018, 0, "'"},
    {0x2019, 0, "'"},       {0x201A, 0, "'"},       {0x201B, 0, "'"},       {0x201C, 0, "\""},
    {0x201D, 0, "\""},      {0x201E, 0, "\""},      {0x201F, 0, "\""},      {0x2020, 0, "+"},
    {0x2022, 0x2219, "*"},  {0x2026, 0, "..."},     {0x2030, 0, "%."},      {0x2032, 0, "'"},
    {0x2033, 0, "\""},      {0x2039, 0, "<"},       {0x203A, 0, ">"},       {0x20AC, 0, "EUR"},
    {0x2122, 0, "(TM)"},    {0x2190, 0, "<-"},      {0x2192, 0, "->"},      {0x2212, 0, "-"},
    {0x2260, 0, "!="},      {0x2501, 0x2500, "-"},  {0x2503, 0x2502, "|"},  {0x2504, 0x2500, "-"},
    {0x2505, 0x2500, "-"},  {0x2506, 0x2502, "|"},  {0x2507, 0x2502, "|"},  {0x2508, 0x2500, "-"},
    {0x2509, 0x2500, "-"},  {0x250A, 0x2502, "|"},  {0x250B, 0x2502, "|"},  {0x250F, 0x250C, "+"},
    {0x2513, 0x2510, "+"},  {0x2517, 0x2514, "+"},  {0x251B, 0x2518, "+"},  {0x2523, 0x251C, "+"},
    {0x252B, 0x2524, "+"},  {0x2533, 0x252C, "+"},  {0x253B, 0x2534, "+"},  {0x254B, 0x253C, "+"},
    {0x254C, 0x2500, "-"},  {0x254D, 0x2500, "-"},  {0x254E, 0x2502, "|"},  {0x254F, 0x2502, "|"},
    {0x256D, 0x250C, "+"},  {0x256E, 0x2510, "+"},  {0x256F, 0x2518, "+"},  {0x2570, 0x2514, "+"},
    {0x2581, 0x2584, "_"},  {0x2582, 0x2584, "_"},  {0x2583, 0x2584, "_"},  {0x2585, 0x2584, "#"},
    {0x2586, 0x2584, "#"},  {0x2587, 0x2588, "#"},  {0x2589, 0x2588, "#"},  {0x258A, 0x2588, "#"},
    {0x258B, 0x258C, "#"},  {0x258D, 0x258C, "#"},  {0x258E, 0x258C, "|"},  {0x258F, 0x258C, "|"},
    {0x2594, 0x2580, "-"},  {0x2595, 0x2590, "|"},  {0x2596, 0x2584, "."},  {0x2597, 0x2584, "."},
    {0x2598, 0x2580, "'"},  {0x2599, 0x2588, "#"},  {0x259A, 0x2592, "#"},  {0x259B, 0x2588, "#"},
    {0x259C, 0x2588, "#"},  {0x259D, 0x2580, "'"},  {0x259E, 0x2592, "#"},  {0x259F, 0x2588, "#"},
    {0x25CF, 0x2219, "*"},  {0x2713, 0x221A, "v"},
};

// The base letters of the Latin-1 letters and Latin Extended-A (U+00C0 to
// U+017F), one entry per code point.
constexpr const char* kBaseLetters[] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",   // C0
    "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",  // D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // E0
    "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y",   // F0
    "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",    // 100
    "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",    // 110
    "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",    // 120
    "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",  // 130
    "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",    // 140
    "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",  // 150
    "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",    // 160
    "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",    // 170
};
static_assert(std::size(kBaseLetters) == 0x180 - 0xC0);

// Characters that simply vanish: combining marks (their base letter stays),
// zero-width spaces and joiners, the byte-order mark, the soft hyphen.
bool Vanishes(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200D) || c == 0xFEFF || c == 0x00AD;
}

// The BBS set as tables both ways.
struct BbsTables {
  const BbsCharsetInfo* Info = nullptr;
  std::array<char32_t, 256> ToUnicode{};
  std::vector<int16_t> FromUnicode = std::vector<int16_t>(0x10000, -1);  // -1: not in the set

  explicit BbsTables(const BbsCharsetInfo& info) : Info(&info) {
    for (int b = 0; b < 256; ++b) {
      ToUnicode[b] = b < 0x80 ? char32_t(b) : kNoCharacter;
      if (b >= 0x80) {
        bool invalid = false;
        const char one = char(b);
        char32_t got = kNoCharacter;
        size_t count = 0;
        DecodeWith(info.IconvName, std::string_view(&one, 1), [&](char32_t c) { got = c, ++count; }, invalid,
                   StrayBytes::Skipped);
        if (!invalid && count == 1) ToUnicode[b] = got;
      }
      const char32_t c = ToUnicode[b];
      if (c < 0x10000 && c != kNoCharacter && FromUnicode[c] < 0) FromUnicode[c] = int16_t(b);
    }
  }
  int Byte(char32_t c) const { return c < 0x10000 ? FromUnicode[c] : -1; }
};

const BbsTables*& SelectedTables() {
  static const BbsTables* selected = nullptr;
  return selected;
}

const BbsTables& Tables() {
  const BbsTables*& t = SelectedTables();
  if (t == nullptr) {
    static const BbsTables cp437(kBbsCharsets[0]);
    t = &cp437;
  }
  return *t;
}

// Writes one character in the BBS set, or its plain form.
void PutBbs(const BbsTables& t, char32_t c, std::string& out, size_t& replaced) {
  if (c < 0x80) {
    out += char(c);
    return;
  }
  if (const int b = t.Byte(c); b >= 0) {
    out += char(b);
    return;
  }
  if (Vanishes(c)) return;
  const auto* f = std::lower_bound(std::begin(kPlainForms), std::end(kPlainForms), c,
                                   [](const PlainForm& p, char32_t v) { return p.From < v; });
  if (f != std::end(kPlainForms) && f->From == c) {
    if (f->Near != 0)
      if (const int b = t.Byte(f->Near); b >= 0) {
        out += char(b);
        return;
      }
    out += f->Ascii;
    return;
  }
  if (c >= 0xC0 && c < 0x180) {
    out += kBaseLetters[c - 0xC0];
    return;
  }
  if (c >= 0x2000 && c <= 0x200A) {  // the typographic spaces
    out += ' ';
    return;
  }
  if (c >= 0x2500 && c <= 0x257F) {  // box drawing a set has no line for: its ASCII shape
    static constexpr char32_t kAcross[] = {0x2500, 0x2501, 0x2504, 0x2505, 0x2508, 0x2509, 0x254C, 0x254D, 0x2550,
                                           0x2574, 0x2576, 0x2578, 0x257A, 0x257C, 0x257E};
    static constexpr char32_t kDown[] = {0x2502, 0x2503, 0x2506, 0x2507, 0x250A, 0x250B, 0x254E, 0x254F,
                                         0x2551, 0x2575, 0x2577, 0x2579, 0x257B, 0x257D, 0x257F};
    out += std::find(std::begin(kAcross), std::end(kAcross), c) != std::end(kAcross) ? '-'
           : std::find(std::begin(kDown), std::end(kDown), c) != std::end(kDown)    ? '|'
                                                                                     : '+';
    return;
  }
  if (c >= 0x2580 && c <= 0x259F) {  // blocks and shades
    out += '#';
    return;
  }
  out += '?';
  ++replaced;
}

}  // namespace

std::string ConvertNote::Describe(std::string_view charset) const {
  const std::string name = charset.empty() ? std::string("undeclared") : std::string(charset);
  if (UnknownCharset) return "unknown character set \"" + name + "\", read as UTF-8 or windows-1252";
  if (InvalidBytes) return "text that is not valid " + name + ", its stray bytes read as windows-1252";
  return {};
}

bool SelectBbsCharset(std::string_view name) {
  std::string u = Upper(name);
  if (u == "IBM437" || u == "437" || u == "IBMPC") u = "CP437";
  if (u == "IBM850" || u == "850") u = "CP850";
  if (u == "IBM866" || u == "866") u = "CP866";
  if (u == "LATIN-1" || u == "LATIN1" || u == "ISO8859-1" || u == "ISO_8859-1") u = "ISO-8859-1";
  for (const BbsCharsetInfo& info : kBbsCharsets)
    if (u == info.Name) {
      static std::map<std::string, std::unique_ptr<BbsTables>> built;
      auto& tables = built[info.Name];
      if (!tables) tables = std::make_unique<BbsTables>(info);
      SelectedTables() = tables.get();
      return true;
    }
  return false;
}

const BbsCharsetInfo& BbsCharset() { return *Tables().Info; }

bool IsAsciiText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    if (size_t(end - p) <= n) return false;
    for (size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

namespace {

// UTF-8 decoded here rather than by iconv, a run of ASCII at a time (mail
// is mostly ASCII): ascii(run) for each run, put(c) for each other
// character; a byte that starts no valid sequence is read as windows-1252.
template <class Ascii, class Put>
void DecodeUtf8(std::string_view text, Ascii ascii, Put put, bool& invalid) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && p[j] < 0x80) ++j;
    if (j > i) ascii(text.substr(i, j - i));
    if ((i = j) >= n) break;
    const uint8_t c = p[i];
    size_t len = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) len = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 3, cp = c & 0x07;
    bool ok = len > 0 && i + len < n;  // the continuation bytes lie within the text
    for (size_t k = 1; ok && k <= len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && ((len == 2 && cp < 0x800) || (len == 3 && cp < 0x10000) || cp > 0x10FFFF ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      put(cp);
      i += len + 1;
    } else {
      invalid = true;
      put(Windows1252(c));
      ++i;
    }
  }
}

bool IsUtf8Name(const std::string& upperName) { return upperName == "UTF-8" || upperName == "UTF8"; }

// Text of a declared set (the rule for undeclared and unknown ones in the
// header) decoded: ascii(run) for runs of ASCII where the set is ASCII's,
// put(c) for the other characters. False when it is ASCII that needs no
// decoding at all.
template <class Ascii, class Put>
bool DecodeDeclared(std::string_view text, std::string_view charset, ConvertNote& note, Ascii ascii, Put put) {
  std::string name = Upper(charset);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (!MeansAscii(name) && !PlainCharsetName(name)) {
    note.UnknownCharset = true;
    name.clear();
  }
  if ((name.empty() || AsciiCompatible(name)) && IsAsciiText(text)) return false;
  bool invalid = false;
  if (IsUtf8Name(name)) {
    DecodeUtf8(text, ascii, put, invalid);
    note.InvalidBytes |= invalid;
    return true;
  }
  auto each = [&](char32_t c) { put(c); };
  if (!MeansAscii(name)) {
    if (DecodeWith(name, text, each, invalid)) {
      note.InvalidBytes |= invalid;
      return true;
    }
    note.UnknownCharset = true;
  }
  if (IsValidUtf8(text))
    DecodeUtf8(text, ascii, put, invalid);
  else
    DecodeWith("WINDOWS-1252", text, each, invalid);
  return true;
}

}  // namespace

std::string ToBbsText(std::string_view text, std::string_view charset, ConvertNote& note) {
  const BbsTables& t = Tables();
  std::string out;
  out.reserve(text.size());
  if (!DecodeDeclared(
          text, charset, note, [&](std::string_view run) { out.append(run); },
          [&](char32_t c) { PutBbs(t, c, out, note.Replaced); }))
    return std::string(text);
  return out;
}

std::string ToUtf8Text(std::string_view text, std::string_view charset, ConvertNote& note) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  if (!DecodeDeclared(
          text, charset, note, [&](std::string_view run) { out.append(run); },
          [&](char32_t c) { AppendUtf8(c == kNoCharacter ? U'?' : c, out); }))
    return std::string(text);
  return out;
}

namespace {

// Tables of single-byte sets other than the BBS set (for map files).
const BbsTables* TablesOf(const std::string& iconvName) {
  static std::map<std::string, std::unique_ptr<BbsTables>> built;
  static std::map<std::string, std::unique_ptr<BbsCharsetInfo>> infos;
  auto& t = built[iconvName];
  if (!t) {
    bool invalid = false;
    if (!DecodeWith(iconvName, "a", [](char32_t) {}, invalid)) return nullptr;
    auto& info = infos[iconvName];
    info = std::make_unique<BbsCharsetInfo>();
    static std::map<std::string, std::string> names;  // nodes stay where they are
    const std::string& name = names.emplace(iconvName, iconvName).first->second;
    info->Name = info->IconvName = name.c_str();
    info->ChrsKludge = "";
    t = std::make_unique<BbsTables>(*info);
  }
  return t.get();
}

}  // namespace

char32_t CodePointOf(uint8_t byte, std::string_view charset) {
  const BbsTables* t = TablesOf(Upper(charset));
  return t == nullptr ? kNoCharacter : t->ToUnicode[byte];
}

std::string CodePointIn(char32_t c, std::string_view charset) {
  const BbsTables* t = TablesOf(Upper(charset));
  if (t == nullptr) return "?";
  std::string out;
  size_t replaced = 0;
  PutBbs(*t, c, out, replaced);
  return out;
}

std::string CodePointToBbs(char32_t c) {
  std::string out;
  size_t replaced = 0;
  PutBbs(Tables(), c, out, replaced);
  return out;
}

std::string CharsetOfChrs(std::string_view chrsWord) {
  const std::string u = Upper(chrsWord);
  if (u.empty()) return {};
  if (u == "IBMPC" || u == "ASCII" || u == "US-ASCII") return Tables().Info->IconvName;
  if (u == "LATIN-1") return "ISO-8859-1";
  if (u == "LATIN-2") return "ISO-8859-2";
  if (u == "LATIN-5") return "ISO-8859-9";
  if (u == "LATIN-9") return "ISO-8859-15";
  if (u == "UTF-8" || u == "UTF8") return "UTF-8";
  if (u == "MAC") return "MACINTOSH";
  if (!PlainCharsetName(u)) return {};
  iconv_t cd = Iconvs().Get(u, "UTF-8");
  return cd == iconv_t(-1) ? std::string() : u;
}

std::string BbsToUtf8(std::string_view text, std::string_view chrs) {
  std::string set = CharsetOfChrs(chrs);
  if (set.empty()) set = Tables().Info->IconvName;
  if (IsAsciiText(text)) return std::string(text);
  if (set == "UTF-8" && IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  auto put = [&](char32_t c) { AppendUtf8(c == kNoCharacter ? U'?' : c, out); };
  bool invalid = false;
  if (set == Tables().Info->IconvName) {
    // The BBS's own set by its table (no iconv call per message).
    for (char c : text) put(Tables().ToUnicode[uint8_t(c)]);
  } else {
    DecodeWith(set, text, put, invalid);
  }
  return out;
}
