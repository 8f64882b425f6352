/*
 * Takes an Internet message apart line by line and reports what it finds through handlers.
 * DecodeMessageStream resets the decoder, joins folded header lines and hands the result to
 * HandleLine, where State picks the method for it. Header methods store the fields and boundaries
 * that later steer the body methods; a boundary line ends one part and begins the next header.
 * Body lines pass through DecodeBodyLine, which undoes the transfer encoding, and then Deliver,
 * which separates uuencoded blocks within text from ordinary part lines. Handlers get the decoder
 * itself, so fields must be set before their trigger.
 */
#include "mailgate/MimeDecode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <utility>

#include "text/TextTrim.h"
#include "text/TransferEncodings.h"

namespace {

// Folds A to Z only, whatever the locale, so bytes of other character sets stay as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string LowerText(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The field name of a header line: lower-cased, up to the first blank, tab,
// ":", ";" or "=" (leading blanks skipped). pos ends on that character.
std::string FieldName(std::string_view line, size_t& pos) {
  pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  size_t start = pos;
  while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != ':' && line[pos] != ';' && line[pos] != '=')
    ++pos;
  return LowerText(line.substr(start, pos - start));
}

// Splits a header line into its field name and, when the name ended at a
// ":", the value after it; false for a line that is no field.
bool HeaderField(std::string_view line, std::string& name, std::string_view& value) {
  size_t pos = 0;
  name = FieldName(line, pos);
  // The name must touch its colon: "Subject : x" stops at the blank and is no field.
  if (pos >= line.size() || line[pos] != ':') return false;
  value = line.substr(pos + 1);
  return true;
}

// A structured header value: its first word (lower-cased) and its
// parameters, each name=value or name="quoted value" after a ";".
struct HeaderValue {
  std::string FirstWord;
  std::vector<std::pair<std::string, std::string>> Params;  // names lower-cased
};

// For `Attachment; FileName="a;b.txt"` the first word is "attachment" and the one parameter is
// filename with the value a;b.txt. Only names and the first word are lower-cased; values keep
// their letter case.
HeaderValue ParseHeaderValue(std::string_view v) {
  HeaderValue out;
  size_t p = 0;
  while (p < v.size() && IsBlank(v[p])) ++p;
  size_t start = p;
  while (p < v.size() && !IsBlank(v[p]) && v[p] != ';') ++p;
  out.FirstWord = LowerText(v.substr(start, p - start));
  while (p < v.size()) {
    // p stands behind the previous value here, so a ";" inside quotes has already been passed and
    // does not split the parameter.
    size_t semi = v.find(';', p);
    if (semi == std::string_view::npos) break;
    p = semi + 1;
    while (p < v.size() && IsBlank(v[p])) ++p;
    size_t nameStart = p;
    while (p < v.size() && v[p] != '=' && v[p] != ';') ++p;
    std::string name = LowerText(TrimBlanksTabsAndCrs(v.substr(nameStart, p - nameStart)));
    // A parameter without "=" is dropped; p is then on the next ";" or at the end, so the loop
    // goes on correctly.
    if (p >= v.size() || v[p] != '=') continue;
    ++p;
    while (p < v.size() && IsBlank(v[p])) ++p;
    std::string value;
    if (p < v.size() && v[p] == '"') {
      ++p;
      while (p < v.size() && v[p] != '"') {
        // A backslash is left out and the character after it taken literally, so \" does not close
        // the value. A quote that is never closed runs to the end of the header.
        if (v[p] == '\\' && p + 1 < v.size()) ++p;
        value += v[p++];
      }
      if (p < v.size()) ++p;
    } else {
      size_t valueStart = p;
      while (p < v.size() && v[p] != ';') ++p;
      value = std::string(TrimBlanksTabsAndCrs(v.substr(valueStart, p - valueStart)));
    }
    out.Params.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// Names are stored in lower case, so name must be given that way. The first of several equal names
// wins, and the pointer is good only as long as h lives.
const std::string* Param(const HeaderValue& h, const char* name) {
  for (const auto& [n, v] : h.Params)
    if (n == name) return &v;
  return nullptr;
}

// %XX escapes of an RFC 2231 value.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "%20" becomes a blank. A "%" without two hex digits behind it is kept as an ordinary
    // character.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexDigitValue(s[i + 1]);
      int lo = HexDigitValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The file name of a content-disposition: "filename", or the RFC 2231 forms
// "filename*" (charset'language'escaped text) and "filename*0", "filename*1"...
// joined in order. Letter case kept; the character set is not converted.
std::string DispositionFileName(const HeaderValue& h) {
  // The plain form wins over both extended ones when a header carries several.
  if (const std::string* plain = Param(h, "filename")) return *plain;
  if (const std::string* ext = Param(h, "filename*")) {
    size_t q = ext->find('\'');
    size_t q2 = q == std::string::npos ? q : ext->find('\'', q + 1);
    // The text starts behind the second apostrophe: UTF-8'en'my%20file gives "my file". Without
    // two apostrophes the whole value is decoded.
    return PercentDecode(q2 == std::string::npos ? std::string_view(*ext) : std::string_view(*ext).substr(q2 + 1));
  }
  std::string joined;
  // Pieces may stand in any order in the header, since each is looked up by its number. The first
  // missing number ends the name, and at most 100 pieces are joined.
  for (int i = 0; i < 100; ++i) {
    std::string base = "filename*" + std::to_string(i);
    if (const std::string* piece = Param(h, base.c_str())) {
      joined += *piece;
    } else if (const std::string* encoded = Param(h, (base + "*").c_str())) {
      std::string_view e = *encoded;
      // Only piece 0 carries the character set and language; in later pieces an apostrophe is part
      // of the name.
      if (i == 0) {
        size_t q = e.find('\'');
        size_t q2 = q == std::string_view::npos ? q : e.find('\'', q + 1);
        if (q2 != std::string_view::npos) e.remove_prefix(q2 + 1);
      }
      joined += PercentDecode(e);
    } else {
      break;
    }
  }
  return joined;
}

constexpr std::array<int8_t, 256> MakeBase64Table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = 0;  // outside the alphabet: not rejected, counts as 0
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[uint8_t(alphabet[i])] = int8_t(i);
  return t;
}
constexpr std::array<int8_t, 256> kBase64 = MakeBase64Table();

// Appends the bytes of one line to out. Groups of four are decoded line by line with nothing
// carried over to the next line, so a group split between two lines is treated as two short ones.
void Base64DecodeInto(std::string_view line, std::string& out) {
  size_t p = 0;
  while (p < line.size() && line[p] == ' ') ++p;
  // Decoding stops at the first blank after the data; whatever follows on the line is ignored.
  size_t end = line.find(' ', p);
  if (end == std::string_view::npos) end = line.size();
  const size_t start = out.size();
  // Room for the largest possible result, cut back at the end: 6 characters reserve 6 bytes, of
  // which 4 are used (3 from the full group, 1 from the two left over). The pointer is taken after
  // the resize because that may move the buffer.
  out.resize(start + (end - p) / 4 * 3 + 3);
  char* o = out.data() + start;
  while (p < end) {
    const size_t n = std::min<size_t>(4, end - p);
    const char* g = line.data() + p;
    p += n;
    // A short last group holds only its whole bytes; padding ends the group.
    size_t have = n;
    for (size_t i = 0; i < n; ++i)
      if (g[i] == '=') {
        have = i;
        break;
      }
    // A single character holds 6 bits, not enough for one byte.
    if (have < 2) continue;
    uint32_t v = 0;
    // Missing characters count as zero bits, and only bytes fully covered are written: "TWFu"
    // gives "Man", while "TQ==" has two usable characters and gives just "M".
    for (size_t i = 0; i < 4; ++i) v = (v << 6) | uint32_t(i < have ? kBase64[uint8_t(g[i])] : 0);
    *o++ = char(v >> 16);
    if (have >= 3) *o++ = char(v >> 8);
    if (have >= 4) *o++ = char(v);
  }
  out.resize(size_t(o - out.data()));
}

void UuDecodeInto(std::string_view line, std::string& out) {
  if (line.empty()) return;
  // The first character tells how many bytes the line holds. The mask makes a grave accent (96 -
  // 32 = 64) count as 0, just like a blank.
  size_t count = size_t((uint8_t(line[0]) - 32) & 63);
  size_t p = 1;
  size_t written = 0;
  while (written < count && p < line.size()) {
    uint8_t c[4] = {0, 0, 0, 0};
    int n = 0;
    while (n < 4 && p < line.size()) c[n++] = uint8_t((uint8_t(line[p++]) - 32) & 63);
    if (n < 2) break;
    // "#0V%T" announces 3 bytes; its characters give 16, 54, 5 and 52, which pack into 67, 97 and
    // 116, the text "Cat".
    uint8_t bytes[3] = {uint8_t((c[0] << 2) | (c[1] >> 4)), uint8_t((c[1] << 4) | (c[2] >> 2)),
                        uint8_t((c[2] << 6) | c[3])};
    int whole = n - 1;  // four characters carry three bytes, three two, two one
    // Two limits apply: the announced count drops the filler of the last group, and whole drops
    // bytes for which a shortened line has no characters.
    for (int i = 0; i < whole && written < count; ++i, ++written) out += char(bytes[i]);
  }
}

bool IsUuEndLine(std::string_view line) { return line == "end"; }

// Reads a stream in large blocks and hands out its lines.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : In(in), Buf(1 << 16) {}

  // The next line without its line feed (and a carriage return before it);
  // false at the end of the stream.
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      // At the end of the stream a last line without a line feed is still handed out once; Pending
      // is reset by the same step, so the next call returns false.
      if (Pos == End && !Fill()) return std::exchange(Pending, false);
      Pending = true;
      const char* start = Buf.data() + Pos;
      const void* lf = std::memchr(start, '\n', End - Pos);
      if (lf) {
        size_t n = size_t(static_cast<const char*>(lf) - start);
        line.append(start, n);
        Pos += n + 1;
        Pending = false;
        // The check is made on the assembled line, so a CR LF pair split between two blocks is
        // still removed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      line.append(start, End - Pos);  // the string grows geometrically
      Pos = End;
    }
  }

  // Whether another line follows and begins with a blank or a tab.
  bool NextIsFolded() {
    // Refilling here loses nothing, because the old block is used up. The byte is only looked at
    // and stays for Next.
    if (Pos == End && !Fill()) return false;
    return IsBlank(Buf[Pos]);
  }

 private:
  bool Fill() {
    if (Eof) return false;
    In.read(Buf.data(), std::streamsize(Buf.size()));
    // A short last block puts the stream into a failed state, yet gcount still tells how many
    // bytes arrived. The read after it yields 0, and Eof then keeps the stream from being read
    // again.
    End = size_t(In.gcount());
    Pos = 0;
    if (End == 0) Eof = true;
    return End > 0;
  }

  std::istream& In;
  std::vector<char> Buf;
  size_t Pos = 0, End = 0;
  bool Eof = false;
  bool Pending = false;  // bytes of an unfinished line were taken
};

}  // namespace

std::string UuDecodeLine(std::string_view line) {
  std::string out;
  UuDecodeInto(line, out);
  return out;
}

std::string Base64DecodeLine(std::string_view line) {
  std::string out;
  Base64DecodeInto(line, out);
  return out;
}

bool IsUuBeginLine(std::string_view line, std::string& name) {
  if (line.size() < 6 || line.substr(0, 6) != "begin ") return false;
  size_t p = 6;
  size_t digits = 0;
  while (p < line.size() && line[p] >= '0' && line[p] <= '7') ++p, ++digits;
  // "begin 644 photo.jpg" qualifies; a sentence such as "begin with the first" does not, as it
  // lacks the three or four octal digits.
  if ((digits != 3 && digits != 4) || p >= line.size() || line[p] != ' ') return false;
  std::string_view rest = TrimBlanksTabsAndCrs(line.substr(p + 1));
  // The name may not be empty, because an empty UuName means that no block is open.
  if (rest.empty()) return false;
  name = std::string(rest);
  return true;
}

// False only means that the file could not be opened. Binary mode leaves the line ends to
// LineReader.
bool TMimeDecode::DecodeMessageFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return false;
  DecodeMessageStream(in);
  return true;
}

// Puts back all state of the previous message, so one decoder can take several in turn. The
// handlers are left in place.
void TMimeDecode::Reset() {
  Line.clear();
  MsgMediaType.clear();
  MsgTransferEncoding.clear();
  MsgBoundary.clear();
  Nested.clear();
  From.clear();
  To.clear();
  Subj.clear();
  MsgDate.clear();
  RetPath.clear();
  MimeVer.clear();
  MsgDisposition.clear();
  MsgAttachmentName.clear();
  Parts = 0;
  ClearPartTexts();
  InHeader = true;
  Started = false;
  HeaderBegun = false;
  SingleBegun = false;
  State = LineState::MessageHeader;
  SoftBroken.clear();
  HaveSoftBroken = false;
}

void TMimeDecode::ClearPartTexts() {
  PMediaType.clear();
  PTransferEncoding.clear();
  PDisposition.clear();
  PTypeName.clear();
  PCharset.clear();
  PAttachmentName.clear();
  UuName.clear();
}

void TMimeDecode::DecodeMessageStream(std::istream& Stream) {
  Reset();
  LineReader reader(Stream);
  std::string next;
  while (reader.Next(Line)) {
    // Folded header lines arrive as one; an empty line ends a header and is
    // never joined with what follows.
    while (InHeader && !Line.empty() && reader.NextIsFolded()) {
      // The folding blank or tab is replaced by two blanks: "a" followed by a tab and "b" becomes
      // "a", two blanks and "b". NextIsFolded has seen that first character, so next is never
      // empty here.
      reader.Next(next);
      Line += ' ';
      Line += ' ';
      Line.append(next, 1, std::string::npos);
    }
    HandleLine();
  }
  // In a multipart message a closing boundary has already ended the last part. If no body line
  // followed it, Started is false and no second part end is triggered.
  if (MsgBoundary.empty() || Started) FinishPart();
}

void TMimeDecode::HandleLine() {
  switch (State) {
    case LineState::MessageHeader: MessageHeaderLine(); break;
    case LineState::SinglePartBody: SinglePartBodyLine(); break;
    case LineState::Preamble: PreambleLine(); break;
    case LineState::PartHeader: PartHeaderLine(); break;
    case LineState::PartBody: PartBodyLine(); break;
  }
}

void TMimeDecode::MessageHeaderLine() {
  // The empty line decides how the body is read: without a boundary the rest is one part,
  // otherwise it is a preamble up to the first boundary line.
  if (Line.empty()) {
    InHeader = false;
    TriggerHeaderEnd();
    if (MsgBoundary.empty()) {
      State = LineState::SinglePartBody;
      // A message of one part may be an attachment itself.
      PDisposition = MsgDisposition;
      PAttachmentName = MsgAttachmentName;
      PMediaType = MsgMediaType;
      // Deliver and FinishPart look only at the part fields, so a message of one part needs its
      // own values copied there.
      PTransferEncoding = MsgTransferEncoding;
    } else {
      TriggerPartBegin();  // the preamble
      State = LineState::Preamble;
    }
    return;
  }
  if (!HeaderBegun) {
    HeaderBegun = true;
    TriggerHeaderBegin();
  }
  std::string name;
  std::string_view value;
  if (HeaderField(Line, name, value)) {
    if (name == "content-type") {
      HeaderValue h = ParseHeaderValue(value);
      MsgMediaType = h.FirstWord;
      const std::string* boundary = Param(h, "boundary");
      // A multipart type without a usable boundary cannot be split, so such a message is read as a
      // single part.
      if (MsgMediaType.rfind("multipart/", 0) == 0 && boundary && !boundary->empty())
        MsgBoundary = "--" + LowerText(*boundary);
    } else if (name == "content-transfer-encoding") {
      MsgTransferEncoding = ParseHeaderValue(value).FirstWord;
    } else if (name == "content-disposition") {
      HeaderValue h = ParseHeaderValue(value);
      MsgDisposition = h.FirstWord;
      MsgAttachmentName = DispositionFileName(h);
    } else if (name == "from") {
      From = TrimBlanksTabsAndCrs(value);
    } else if (name == "to") {
      To = TrimBlanksTabsAndCrs(value);
    } else if (name == "subject") {
      Subj = TrimBlanksTabsAndCrs(value);
    } else if (name == "date") {
      MsgDate = TrimBlanksTabsAndCrs(value);
    } else if (name == "return-path") {
      std::string_view v = TrimBlanksTabsAndCrs(value);
      // "<a@b>" is stored as "a@b", and the empty path "<>" as an empty string.
      if (v.size() >= 2 && v.front() == '<' && v.back() == '>') v = v.substr(1, v.size() - 2);
      RetPath = v;
    } else if (name == "mime-version") {
      MimeVer = TrimBlanksTabsAndCrs(value);
    }
  }
  // Triggered after the fields are stored, and also for lines that are no field, so a handler sees
  // the raw Line together with what was read from it.
  TriggerHeaderLine();
}

void TMimeDecode::SinglePartBodyLine() {
  if (!SingleBegun) {
    SingleBegun = true;
    Started = true;
    TriggerPartBegin();
  }
  DecodeBodyLine(MsgTransferEncoding);
}

// Boundaries are stored with their leading "--" and in lower case. For the boundary AbC both
// "--AbC" and "--abc" match, "--abc--" only with allowClosing, and "--abcd" never, since lengths
// must agree. Nested keeps its boundaries until the next message, so an outer boundary also ends a
// part inside an inner multipart.
bool TMimeDecode::IsBoundaryLine(bool allowClosing) const {
  std::string_view l = Line;
  while (!l.empty() && IsBlank(l.back())) l.remove_suffix(1);  // transport padding
  if (l.size() < 3 || l[0] != '-' || l[1] != '-') return false;
  auto matches = [&](const std::string& b) {
    if (b.empty()) return false;
    if (EqualIgnoringCase(l, b)) return true;
    return allowClosing && l.size() == b.size() + 2 && EqualIgnoringCase(l.substr(0, b.size()), b) &&
           l.substr(b.size()) == "--";
  };
  if (matches(MsgBoundary)) return true;
  for (const std::string& b : Nested)
    if (matches(b)) return true;
  return false;
}

void TMimeDecode::PreambleLine() {
  // The closing form does not count before the first part; such a line is delivered as preamble
  // text.
  if (IsBoundaryLine(false)) {
    StartPart();
    return;
  }
  Deliver(Line.data(), Line.size(), false);
}

void TMimeDecode::FinishPart() {
  // Text held back by a soft line break belongs to this part and must be delivered before its end.
  // It comes first also because Deliver may still open or close an inline block.
  FlushSoftBreaks();
  // With x-uuencode as the transfer encoding, UuName only tracks the body and no inline begin was
  // triggered, so none is ended.
  if (!UuName.empty() && PTransferEncoding != "x-uuencode") {
    std::string name = std::exchange(UuName, std::string());
    TriggerInlineDecodeEnd(name);  // a block its sender never closed
  }
  TriggerPartEnd();
}

void TMimeDecode::StartPart() {
  Started = false;
  // The old part must be finished before its fields are cleared: FinishPart reads UuName and
  // PTransferEncoding, and handlers may still ask for the file name.
  FinishPart();
  ClearPartTexts();
  HeaderBegun = false;
  InHeader = true;
  State = LineState::PartHeader;
}

void TMimeDecode::PartHeaderLine() {
  if (Line.empty()) {
    if (!HeaderBegun) {
      ++Parts;
      TriggerPartHeaderBegin();
    }
    TriggerPartHeaderEnd();
    InHeader = false;
    State = LineState::PartBody;
    return;
  }
  if (!HeaderBegun) {
    HeaderBegun = true;
    TriggerPartHeaderBegin();
    ++Parts;
  }
  // Folded lines have been joined to the line before them, so one that still begins with a blank
  // comes directly after the boundary. The part then has no header, and this line is already its
  // first body line.
  if (InHeader && IsBlank(Line[0])) {
    TriggerPartHeaderEnd();
    InHeader = false;
    State = LineState::PartBody;
    PartBodyLine();
    return;
  }
  std::string name;
  std::string_view value;
  if (HeaderField(Line, name, value)) {
    if (name == "content-type") {
      HeaderValue h = ParseHeaderValue(value);
      PMediaType = h.FirstWord;
      if (const std::string* v = Param(h, "name")) PTypeName = LowerText(*v);
      if (const std::string* v = Param(h, "charset")) PCharset = LowerText(*v);
      // Boundaries are added, never replaced, so those of the enclosing levels go on ending parts.
      if (const std::string* v = Param(h, "boundary"); v && !v->empty()) Nested.push_back("--" + LowerText(*v));
      // A name only in the content type still makes a file of anything but text.
      if (const std::string* v = Param(h, "name");
          v && PAttachmentName.empty() && PMediaType.rfind("text/", 0) != 0 && PMediaType.rfind("multipart/", 0) != 0 &&
          PMediaType.rfind("message/", 0) != 0)
        PAttachmentName = *v;
    } else if (name == "content-transfer-encoding") {
      PTransferEncoding = ParseHeaderValue(value).FirstWord;
    } else if (name == "content-disposition") {
      HeaderValue h = ParseHeaderValue(value);
      PDisposition = h.FirstWord;
      std::string file = DispositionFileName(h);
      // A name from the content disposition replaces one from the content type, and the check
      // above leaves an existing name alone, so the order of the two fields does not matter.
      if (!file.empty()) PAttachmentName = file;
    }
  }
  TriggerPartHeaderLine();
}

void TMimeDecode::PartBodyLine() {
  // The closing form also leads to StartPart, so lines behind it are first read as a part header.
  if (!Line.empty() && IsBoundaryLine(true)) {
    StartPart();
    return;
  }
  if (!Started) {
    Started = true;
    TriggerPartBegin();
  }
  DecodeBodyLine(PTransferEncoding);
}

// Expects encoding in lower case, as ParseHeaderValue returns it. Each line is decoded on its own,
// except that quoted-printable lines with a soft break are collected and delivered as one.
void TMimeDecode::DecodeBodyLine(const std::string& encoding) {
  std::string decoded;
  if (encoding == "base64") {
    Base64DecodeInto(Line, decoded);
    Deliver(decoded.data(), decoded.size(), false);
  } else if (encoding == "quoted-printable") {
    const std::string& l = Line;
    bool soft = false;
    decoded.reserve(l.size());
    for (size_t i = 0; i < l.size(); ++i) {
      if (l[i] != '=') {
        decoded += l[i];
        continue;
      }
      if (i + 1 == l.size()) {
        soft = true;  // the line goes on in the next one
        break;
      }
      int hi = HexDigitValue(l[i + 1]);
      // -2 marks a line that ends after one digit, apart from a second character that is no digit.
      // "=41" gives "A"; "=9" at the line end takes the single digit as the value 9.
      int lo = i + 2 < l.size() ? HexDigitValue(l[i + 2]) : -2;
      if (hi >= 0 && lo >= 0) {
        decoded += char(hi * 16 + lo);
        i += 2;
      } else if (hi >= 0 && lo == -2) {
        decoded += char(hi);
        i += 1;
      } else {
        decoded += '=';  // not an escape: kept as written
      }
    }
    if (soft) {
      // Nothing is delivered yet: "Hel=" followed by "lo" reaches the handlers as the one line
      // "Hello". If the part ends first, FinishPart flushes the rest.
      SoftBroken += decoded;
      HaveSoftBroken = true;
      return;
    }
    if (HaveSoftBroken) {
      decoded.insert(0, SoftBroken);
      SoftBroken.clear();
      HaveSoftBroken = false;
    }
    Deliver(decoded.data(), decoded.size(), false);
  } else if (encoding == "x-uuencode") {
    std::string name;
    // In such a body only lines between "begin" and "end" are decoded; text before and after the
    // block is dropped.
    if (IsUuBeginLine(Line, name)) {
      UuName = name;
    } else if (!UuName.empty() && IsUuEndLine(Line)) {
      UuName.clear();
    } else if (!UuName.empty()) {
      UuDecodeInto(Line, decoded);
      Deliver(decoded.data(), decoded.size(), true);
    }
  } else {
    // 7bit, 8bit, a missing encoding and unknown ones all pass through unchanged.
    Deliver(Line.data(), Line.size(), false);
  }
}

void TMimeDecode::FlushSoftBreaks() {
  if (!HaveSoftBroken) return;
  std::string text = std::exchange(SoftBroken, std::string());
  HaveSoftBroken = false;
  Deliver(text.data(), text.size(), false);
}

void TMimeDecode::Deliver(const char* data, size_t size, bool uuPart) {
  // Inline uuencoded blocks are looked for only in text that goes into the
  // message, never in the bytes of an attachment.
  if (size > 0 && !uuPart && PAttachmentName.empty()) {
    // UuName is the state here: empty means looking for a begin line, set means inside a block,
    // whose lines go undecoded to the inline handlers. An empty line never gets here and is passed
    // on as a part line even within a block.
    std::string_view l(data, size);
    std::string name;
    if (UuName.empty()) {
      if (IsUuBeginLine(l, name)) {
        UuName = name;
        TriggerInlineDecodeBegin(UuName);
        return;
      }
    } else if (IsUuEndLine(l)) {
      std::string done = std::exchange(UuName, std::string());
      TriggerInlineDecodeEnd(done);
      return;
    } else {
      // The handler takes zero-terminated text, which a view does not guarantee, hence the copy.
      std::string text(l);
      TriggerInlineDecodeLine(text.c_str());
      return;
    }
  }
  TriggerPartLine(data, int32_t(size));
}

// Each Trigger method skips a handler that is not set, so a caller installs only those it needs.
void TMimeDecode::TriggerHeaderBegin() { if (OnHeaderBegin) OnHeaderBegin(*this); }
void TMimeDecode::TriggerHeaderLine() { if (OnHeaderLine) OnHeaderLine(*this); }
void TMimeDecode::TriggerHeaderEnd() { if (OnHeaderEnd) OnHeaderEnd(*this); }
void TMimeDecode::TriggerPartHeaderBegin() { if (OnPartHeaderBegin) OnPartHeaderBegin(*this); }
void TMimeDecode::TriggerPartHeaderLine() { if (OnPartHeaderLine) OnPartHeaderLine(*this); }
void TMimeDecode::TriggerPartHeaderEnd() { if (OnPartHeaderEnd) OnPartHeaderEnd(*this); }
void TMimeDecode::TriggerPartBegin() { if (OnPartBegin) OnPartBegin(*this); }
// Data points into Line or into a string local to the caller, so a handler must copy what it wants
// to keep. Decoded bytes may include zeros; only DataLen tells the length.
void TMimeDecode::TriggerPartLine(const char* Data, int32_t DataLen) {
  if (OnPartLine) OnPartLine(*this, Data, DataLen);
}
void TMimeDecode::TriggerPartEnd() { if (OnPartEnd) OnPartEnd(*this); }
void TMimeDecode::TriggerInlineDecodeBegin(const std::string& Filename) {
  if (OnInlineDecodeBegin) OnInlineDecodeBegin(*this, Filename);
}
void TMimeDecode::TriggerInlineDecodeLine(const char* Text) {
  if (OnInlineDecodeLine) OnInlineDecodeLine(*this, Text);
}
void TMimeDecode::TriggerInlineDecodeEnd(const std::string& Filename) {
  if (OnInlineDecodeEnd) OnInlineDecodeEnd(*this, Filename);
}
