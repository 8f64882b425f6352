/*
 * Scans the HTML once from left to right: the text between tags goes to a Renderer, and each tag
 * is turned into a call on it that breaks a line, opens a link or changes the mode. The Renderer
 * keeps finished lines apart from the line still being built, so blanks collapse and block breaks
 * merge across tag boundaries. Entities are decoded only after the tags are split off, so a
 * decoded "<" can never start a tag. Finish must come last, since it closes an open link and
 * flushes the pending line.
 */
#include "text/HtmlToText.h"

#include <cstdint>
#include <cstdlib>

#include "text/Charset.h"

namespace {

struct NamedEntity {
  const char* Name;
  char32_t Code;
};
// Names are matched with their case, since "auml" and "Auml" differ. DecodeEntities takes code 0
// as "not found", so no entry may have it, and a name longer than 11 characters would not fit its
// search window.
constexpr NamedEntity kEntities[] = {
    {"amp", '&'},        {"lt", '<'},          {"gt", '>'},         {"quot", '"'},       {"apos", '\''},
    {"nbsp", 0xA0},      {"copy", 0xA9},       {"reg", 0xAE},       {"trade", 0x2122},   {"euro", 0x20AC},
    {"hellip", 0x2026},  {"mdash", 0x2014},    {"ndash", 0x2013},   {"lsquo", 0x2018},   {"rsquo", 0x2019},
    {"ldquo", 0x201C},   {"rdquo", 0x201D},    {"laquo", 0xAB},     {"raquo", 0xBB},     {"bull", 0x2022},
    {"middot", 0xB7},    {"deg", 0xB0},        {"szlig", 0xDF},     {"auml", 0xE4},      {"ouml", 0xF6},
    {"uuml", 0xFC},      {"Auml", 0xC4},       {"Ouml", 0xD6},      {"Uuml", 0xDC},      {"eacute", 0xE9},
    {"egrave", 0xE8},    {"agrave", 0xE0},     {"aacute", 0xE1},    {"ccedil", 0xE7},    {"Eacute", 0xC9},
    {"iacute", 0xED},    {"oacute", 0xF3},     {"uacute", 0xFA},    {"ntilde", 0xF1},    {"Ntilde", 0xD1},
    {"aring", 0xE5},     {"Aring", 0xC5},      {"aelig", 0xE6},     {"oslash", 0xF8},    {"pound", 0xA3},
    {"yen", 0xA5},       {"cent", 0xA2},       {"sect", 0xA7},      {"para", 0xB6},      {"times", 0xD7},
    {"divide", 0xF7},    {"plusmn", 0xB1},     {"frac12", 0xBD},    {"frac14", 0xBC},    {"iexcl", 0xA1},
    {"iquest", 0xBF},    {"shy", 0xAD},        {"zwnj", 0x200C},    {"zwj", 0x200D},     {"thinsp", 0x2009},
    {"ensp", 0x2002},    {"emsp", 0x2003},
};

// Zero, surrogates and values above 0x10FFFF are no valid characters for UTF-8 text, so U+FFFD
// takes their place.
void PutUtf8(char32_t c, std::string& out) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  AppendUtf8(c, out);
}

// Changes ASCII letters only and keeps the length, so an offset found in the result also fits the
// original text.
std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return l;
}

// A decoded &nbsp; is the bytes C2 A0, neither of which is listed here, so it survives the
// collapsing of blanks.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Text with its entities decoded (an unknown one stays as written).
std::string DecodeEntities(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    // Looking only 12 characters ahead keeps a lone "&" from pairing with a ";" far away in the
    // text.
    const size_t reach = s.substr(i + 1, 12).find(';');  // entity names are short
    const size_t semi = reach == std::string_view::npos ? reach : i + 1 + reach;
    if (semi == std::string_view::npos) {
      out += '&';
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    char32_t code = 0;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      // "&#xF6;" gives the digits "F6" in base 16, so 0xF6. With no digits end stays null, and
      // with leftover characters *end is not zero; both leave code at 0.
      const unsigned long v = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      if (end != nullptr && *end == '\0') code = char32_t(v > 0x10FFFF ? 0xFFFD : v);
    } else {
      for (const NamedEntity& e : kEntities)
        if (name == e.Name) code = e.Code;
    }
    // Only the "&" is written here; the characters after it pass through the loop as plain text,
    // so "&bogus;" comes out unchanged.
    if (code == 0) {
      out += '&';
      continue;
    }
    PutUtf8(code, out);
    // Continues after the ";", so decoded output is not decoded again: "&amp;lt;" becomes "&lt;",
    // not "<".
    i = semi;
  }
  return out;
}

// The value of attribute name in a tag's text (after its name), or empty.
std::string Attribute(std::string_view tag, std::string_view name) {
  // The search runs on the lower-case copy, so name must be lower case; the value is cut from tag
  // at the same offsets and keeps its case.
  const std::string lower = Lower(tag);
  size_t at = 0;
  while ((at = lower.find(name, at)) != std::string::npos) {
    // White space must come before the name, so "href" is not found inside "data-href".
    const bool startsWord = at > 0 && IsSpace(lower[at - 1]);
    size_t p = at + name.size();
    while (p < lower.size() && IsSpace(lower[p])) ++p;
    if (!startsWord || p >= lower.size() || lower[p] != '=') {
      at += name.size();
      continue;
    }
    ++p;
    while (p < lower.size() && IsSpace(lower[p])) ++p;
    if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
      // A value without its closing quote runs to the end of the tag.
      const size_t close = tag.find(tag[p], p + 1);
      return std::string(tag.substr(p + 1, (close == std::string_view::npos ? tag.size() : close) - p - 1));
    }
    size_t end = p;
    while (end < tag.size() && !IsSpace(tag[end]) && tag[end] != '>') ++end;
    return std::string(tag.substr(p, end - p));
  }
  return {};
}

class Renderer {
 public:
  // Outside <pre>, a run of white space becomes one blank, and none at the start of a line.
  // Because line_ outlives the call, this also holds for a run that is split by a tag.
  void Text(std::string_view raw) {
    const std::string text = DecodeEntities(raw);
    for (char c : text) {
      if (pre_ > 0) {
        if (c == '\r') continue;
        if (c == '\n') {
          EndLine(true);
          continue;
        }
        line_ += c;
        continue;
      }
      if (IsSpace(c)) {
        if (!line_.empty() && line_.back() != ' ') line_ += ' ';
        continue;
      }
      line_ += c;
    }
    // Collected so that EndLink can compare the shown text with the address.
    if (link_) linkText_ += text;
  }
  // A line break: a blank line before a new block when blank is asked.
  void Break(bool blankLine) {
    // "</p><p>" asks for a blank line twice but yields one: the first call adds it, and the second
    // finds no pending line and a blank line already there.
    EndLine(false);
    if (blankLine && !out_.empty() && !EndsWithBlankLine()) out_ += "\r\n";
  }
  // With evenEmpty an empty line is written too, as <br> and a line end in <pre> need; without it
  // an empty line_ adds nothing. Trailing blanks stay only in <pre>.
  void EndLine(bool evenEmpty) {
    while (!line_.empty() && line_.back() == ' ' && pre_ == 0) line_.pop_back();
    if (line_.empty() && !evenEmpty) return;
    out_ += line_;
    out_ += "\r\n";
    line_.clear();
  }
  void StartLink(std::string href) {
    link_ = true;
    href_ = DecodeEntities(href);
    linkText_.clear();
  }
  void EndLink() {
    // Makes a stray </a> harmless and lets Finish call this without knowing whether a link is
    // open.
    if (!link_) return;
    link_ = false;
    std::string shown = linkText_;
    while (!shown.empty() && IsSpace(shown.back())) shown.pop_back();
    // The address is left out when it is empty, points within the page, or repeats the text shown,
    // with or without "mailto:".
    if (href_.empty() || href_[0] == '#' || shown == href_ || "mailto:" + shown == href_) return;
    if (!line_.empty() && line_.back() != ' ') line_ += ' ';
    line_ += '<';
    line_ += href_;
    line_ += '>';
  }
  void ListItem() {
    EndLine(false);
    line_ += "* ";
  }
  void Pre(int delta) {
    // Flushed before pre_ changes, so the last line of a <pre> keeps its trailing blanks.
    EndLine(false);
    pre_ += delta;
    // A </pre> without its start tag must not push the depth below zero, or the next <pre> would
    // not take effect.
    if (pre_ < 0) pre_ = 0;
  }
  // Blank lines at both ends are dropped, while the CR LF of the last text line stays.
  std::string Finish() {
    EndLink();
    EndLine(false);
    while (EndsWithBlankLine()) out_.resize(out_.size() - 2);
    size_t start = 0;
    while (out_.compare(start, 2, "\r\n") == 0) start += 2;
    return out_.substr(start);
  }

 private:
  bool EndsWithBlankLine() const {
    return out_.size() >= 4 ? out_.compare(out_.size() - 4, 4, "\r\n\r\n") == 0 : out_ == "\r\n";
  }
  // out_ holds finished lines with their CR LF, line_ the current one without it.
  std::string out_, line_;
  // The nesting depth of <pre>; above 0, white space is kept.
  int pre_ = 0;
  bool link_ = false;
  std::string href_, linkText_;
};

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

std::string HtmlToText(std::string_view html) {
  Renderer r;
  size_t i = 0;
  while (i < html.size()) {
    const size_t lt = html.find('<', i);
    r.Text(html.substr(i, (lt == std::string_view::npos ? html.size() : lt) - i));
    if (lt == std::string_view::npos) break;
    if (html.compare(lt, 4, "<!--") == 0) {
      const size_t end = html.find("-->", lt + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const size_t gt = html.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // an unclosed tag to the end: not text
    const std::string_view tag = html.substr(lt + 1, gt - lt - 1);
    i = gt + 1;
    const bool closing = !tag.empty() && tag[0] == '/';
    // The name ends at a blank or "/", so "BR/" gives "br"; in an end tag it starts after the
    // leading "/".
    size_t nameEnd = closing ? 1 : 0;
    while (nameEnd < tag.size() && !IsSpace(tag[nameEnd]) && tag[nameEnd] != '/' && tag[nameEnd] != '>') ++nameEnd;
    const std::string name = Lower(tag.substr(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)));
    if (!closing && OneOf(name, {"script", "style", "head", "title"})) {
      // Everything up to the matching end tag is not shown.
      size_t end = i;
      while ((end = html.find("</", end)) != std::string_view::npos &&
             Lower(html.substr(end + 2, name.size())) != name)
        end += 2;
      // Without an end tag, the rest of the input is dropped as hidden content.
      if (end == std::string_view::npos) break;
      const size_t close = html.find('>', end);
      i = close == std::string_view::npos ? html.size() : close + 1;
      continue;
    }
    if (name == "br") {
      r.EndLine(true);
    } else if (OneOf(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "table", "ul", "ol",
                             "dl", "hr", "section", "article", "header", "footer"})) {
      // Start and end tags both break here, so text that follows a block without a tag of its own
      // is still set apart.
      r.Break(true);
      if (name == "hr" && !closing) {
        r.Text("----------");
        r.Break(true);
      }
    } else if (OneOf(name, {"tr", "dt", "dd"})) {
      r.Break(false);
    } else if (name == "li" && !closing) {
      r.ListItem();
    } else if (name == "td" || name == "th") {
      // The blank separates cells; before the first cell the line is empty, and Text drops it.
      if (!closing) r.Text(" ");
    } else if (name == "pre") {
      r.Pre(closing ? -1 : 1);
    } else if (name == "a") {
      if (closing)
        r.EndLink();
      else
        r.StartLink(Attribute(tag.substr(nameEnd), "href"));
    } else if (name == "img" && !closing) {
      const std::string alt = Attribute(tag.substr(nameEnd), "alt");
      // Text decodes the entities in alt, which Attribute returns as written.
      if (!alt.empty()) r.Text("[" + alt + "]");
    }
  }
  return r.Finish();
}
