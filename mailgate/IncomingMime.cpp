/*
 * Rebuilds a collected mail as BBS text: cut it into header fields and body, turn the body into a
 * list of pieces, then write a new header and body from them. ParseEntity and SplitParts hand out
 * views into the mail's own buffer, so that buffer must outlive the whole conversion. Converter
 * walks nested multiparts and yields text pieces already converted and raw pieces left as they
 * were. ConvertIncomingMail then writes one of three bodies: the old one, the joined texts, or a
 * new one-level multipart. Where it gives up, it returns the original bytes.
 */
#include "mailgate/IncomingMime.h"

#include <new>
#include <optional>

#include "mailgate/MessageText.h"
#include "text/Charset.h"
#include "text/EncodedWords.h"
#include "text/HtmlToText.h"
#include "text/TransferEncodings.h"

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and bytes above 127 pass
// unchanged.
std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return l;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One header field: its lines as they came (continuations included) and
// its name and unfolded value.
struct Field {
  std::string_view Raw;  // the lines with their line ends
  std::string Name;      // lower case
  std::string Value;     // unfolded, trimmed
};

// A message or a part: its header fields and its body.
struct Entity {
  std::vector<Field> Fields;
  std::string_view Body;
  bool HasHeaderEnd = false;

  // The first field wins when a header repeats a name. The name must be given in lower case, as
  // ParseEntity stores it.
  const Field* Find(std::string_view lowerName) const {
    for (const Field& f : Fields)
      if (f.Name == lowerName) return &f;
    return nullptr;
  }
};

// Returns where the line at pos ends, without its line end, and sets next to the start of the
// following line. In "ab\r\ncd" position 0 gives 2 and next 4; a last line with no line feed gives
// s.size() for both. The test lf > pos keeps an empty line from looking at the byte before it.
size_t LineEnd(std::string_view s, size_t pos, size_t& next) {
  const size_t lf = s.find('\n', pos);
  if (lf == std::string_view::npos) {
    next = s.size();
    return s.size();
  }
  next = lf + 1;
  return lf > pos && s[lf - 1] == '\r' ? lf - 1 : lf;
}

Entity ParseEntity(std::string_view s) {
  Entity e;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next;
    const size_t end = LineEnd(s, pos, next);
    if (end == pos) {  // the empty line that ends the header
      e.HasHeaderEnd = true;
      pos = next;
      break;
    }
    const bool continuation = s[pos] == ' ' || s[pos] == '\t';
    if (continuation && !e.Fields.empty()) {
      Field& f = e.Fields.back();
      // A field's lines lie next to each other in s, so its raw view is widened by cutting it
      // again from its old start up to next. Value gets one blank per fold instead: "a" and a
      // tab-led "b" become "a b".
      f.Raw = s.substr(f.Raw.data() - s.data(), next - size_t(f.Raw.data() - s.data()));
      f.Value += ' ';
      f.Value += Trim(s.substr(pos, end - pos));
    } else {
      Field f;
      f.Raw = s.substr(pos, next - pos);
      const std::string_view line = s.substr(pos, end - pos);
      const size_t colon = line.find(':');
      // A line without a colon keeps an empty Name, which no lookup here matches, but its Raw
      // still lets it be written out again.
      if (colon != std::string_view::npos) {
        f.Name = Lower(Trim(line.substr(0, colon)));
        f.Value = std::string(Trim(line.substr(colon + 1)));
      }
      e.Fields.push_back(std::move(f));
    }
    pos = next;
  }
  e.Body = s.substr(pos);
  return e;
}

// A parameter of a structured value ("text/plain; charset=utf-8"), lower
// case names, quotes removed; empty when absent.
std::string Parameter(std::string_view value, std::string_view name) {
  size_t pos = value.find(';');
  while (pos != std::string_view::npos) {
    ++pos;
    const size_t eq = value.find('=', pos);
    if (eq == std::string_view::npos) return {};
    const std::string key = Lower(Trim(value.substr(pos, eq - pos)));
    size_t v = eq + 1;
    while (v < value.size() && (value[v] == ' ' || value[v] == '\t')) ++v;
    std::string got;
    size_t after;
    // A quoted value runs to its closing quote, so a semicolon inside does not end it: in a="x;y";
    // b=z the value of a is x;y. A quote that is not closed takes the rest.
    if (v < value.size() && value[v] == '"') {
      const size_t close = value.find('"', v + 1);
      got = std::string(value.substr(v + 1, (close == std::string_view::npos ? value.size() : close) - v - 1));
      after = close == std::string_view::npos ? value.size() : close + 1;
    } else {
      after = value.find(';', v);
      got = std::string(Trim(value.substr(v, (after == std::string_view::npos ? value.size() : after) - v)));
    }
    if (key == name) return got;
    pos = value.find(';', after);
  }
  return {};
}

std::string MediaType(const Entity& e) {
  const Field* f = e.Find("content-type");
  // Without a Content-Type a mail or part is plain text by the MIME standard. A field that is
  // there but empty gives "", which counts as no text type.
  if (f == nullptr) return "text/plain";
  const std::string_view v = f->Value;
  return Lower(Trim(v.substr(0, v.find(';'))));
}

bool IsAttachment(const Entity& e) {
  const Field* d = e.Find("content-disposition");
  if (d != nullptr && Lower(Trim(std::string_view(d->Value).substr(0, d->Value.find(';')))) == "attachment")
    return true;
  // A file name is enough: with "inline; filename=a.txt" Flatten keeps a text part raw instead of
  // merging it into the message.
  return d != nullptr && !Parameter(d->Value, "filename").empty();
}

// The body parts of a multipart body (empty when the boundary never shows).
std::vector<std::string_view> SplitParts(std::string_view body, const std::string& boundary) {
  std::vector<std::string_view> parts;
  const std::string dash = "--" + boundary;
  size_t pos = 0;
  // Unset until the first boundary line, which is how the preamble is dropped.
  std::optional<size_t> start;
  while (pos < body.size()) {
    size_t next;
    const size_t end = LineEnd(body, pos, next);
    const std::string_view line = Trim(body.substr(pos, end - pos));
    if (line.size() >= dash.size() && line.compare(0, dash.size(), dash) == 0) {
      const std::string_view rest = line.substr(dash.size());
      // A longer boundary may begin with this one: for b1 the line "--b1x" leaves the rest "x" and
      // is passed over as content.
      if (rest.empty() || rest == "--") {
        if (start) {
          // The line end before the boundary belongs to the boundary.
          size_t stop = pos;
          // With two boundaries on adjoining lines stop equals *start. The comparisons then yield
          // an empty part; without them the length would wrap below zero.
          if (stop > *start && body[stop - 1] == '\n') --stop;
          if (stop > *start && body[stop - 1] == '\r') --stop;
          parts.push_back(body.substr(*start, stop - *start));
        }
        if (rest == "--") return parts;
        start = next;
      }
    }
    pos = next;
  }
  if (start && *start < body.size()) parts.push_back(body.substr(*start));  // no closing boundary
  return parts;
}

struct Converter {
  // Refers to the caller's list, so warnings raised before an exception are still there after it
  // is caught.
  std::vector<std::string>& Warnings;

  void Warn(const std::string& what) { Warnings.push_back(what); }

  // The decoded bytes of a body by its transfer encoding.
  std::string Decoded(const Entity& e) {
    const Field* f = e.Find("content-transfer-encoding");
    const std::string cte = f ? Lower(Trim(f->Value)) : "";
    if (cte == "quoted-printable") {
      size_t bad = 0;
      std::string out = DecodeQuotedPrintable(e.Body, bad);
      if (bad > 0) Warn("quoted-printable text with " + std::to_string(bad) + " stray \"=\", kept as written");
      return out;
    }
    if (cte == "base64") {
      size_t garbage = 0;
      std::string out = DecodeBase64(e.Body, garbage);
      if (Base64TooDamaged(e.Body, garbage)) {
        Warn("base64 text that is not base64, kept as it came");
        return std::string(e.Body);
      }
      if (garbage > 0) Warn("base64 text with " + std::to_string(garbage) + " characters outside the code, skipped");
      return out;
    }
    // 7bit, 8bit, binary and unknown encodings all end here with their bytes untouched.
    return std::string(e.Body);
  }

  // A text entity (text/plain or text/html) as BBS text with CR LF lines.
  std::string Text(const Entity& e, bool html) {
    const Field* ct = e.Find("content-type");
    const std::string charset = ct ? Parameter(ct->Value, "charset") : "";
    const std::string bytes = Decoded(e);
    ConvertNote note;
    std::string out;
    if (html) {
      // HTML goes through UTF-8 first and reaches the BBS set after rendering. Both conversions
      // fill the same note, so they give one warning at most.
      const std::string utf8 = ToUtf8Text(bytes, charset, note);
      out = ToBbsText(HtmlToText(utf8), "utf-8", note);
    } else {
      out = ToBbsText(bytes, charset, note);
    }
    if (const std::string why = note.Describe(charset); !why.empty()) Warn(why);
    // Line ends as the message text has them: a bare LF gets its CR.
    std::string lines;
    lines.reserve(out.size() + 64);
    size_t from = 0;
    for (size_t lf; (lf = out.find('\n', from)) != std::string::npos; from = lf + 1) {
      lines.append(out, from, lf - from);
      // "a\nb\r\n" becomes "a\r\nb\r\n". The test for 0 comes first because a leading line feed
      // has no byte before it.
      if (lf == 0 || out[lf - 1] != '\r') lines += '\r';
      lines += '\n';
    }
    lines.append(out, from, std::string::npos);
    if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
    return lines;
  }

  struct Piece {
    bool IsText;
    std::string Text;     // converted text
    std::string_view Raw;  // a part kept as it came (header and body)
  };

  void Flatten(std::string_view raw, const Entity& e, std::vector<Piece>& out, int depth) {
    const std::string type = MediaType(e);
    const bool attachment = IsAttachment(e);
    // A text part marked as an attachment fails this test and falls through to the raw piece at
    // the end.
    if (!attachment && (type == "text/plain" || type == "text/html")) {
      out.push_back({true, Text(e, type == "text/html"), {}});
      return;
    }
    // The depth limit bounds the recursion on deeply nested mail; a multipart at depth 16 is kept
    // raw like any other non-text part.
    if (type.rfind("multipart/", 0) == 0 && depth < 16) {
      const Field* ct = e.Find("content-type");
      const std::string boundary = ct ? Parameter(ct->Value, "boundary") : "";
      const std::vector<std::string_view> parts =
          boundary.empty() ? std::vector<std::string_view>() : SplitParts(e.Body, boundary);
      if (parts.empty()) {
        out.push_back({false, {}, raw});
        return;
      }
      if (type == "multipart/alternative") {
        // The plain text; else the HTML; else the first part that holds either.
        std::optional<size_t> chosen;
        // The wanted type is the outer loop, so a plain part wins even when the HTML part stands
        // before it.
        for (const char* wanted : {"text/plain", "text/html"}) {
          for (size_t i = 0; i < parts.size() && !chosen; ++i)
            if (MediaType(ParseEntity(parts[i])) == wanted) chosen = i;
          if (chosen) break;
        }
        if (!chosen) chosen = 0;
        Flatten(parts[*chosen], ParseEntity(parts[*chosen]), out, depth + 1);
        return;
      }
      for (std::string_view p : parts) Flatten(p, ParseEntity(p), out, depth + 1);
      return;
    }
    out.push_back({false, {}, raw});
  }
};

bool DecodedField(const std::string& name) {
  return name == "from" || name == "to" || name == "cc" || name == "reply-to" || name == "subject" ||
         name == "sender";
}

// Header fields and a body that need no work at all.
bool NeedsNoWork(const Entity& top) {
  for (const Field& f : top.Fields) {
    if (!IsAsciiText(f.Raw)) return false;
    if (DecodedField(f.Name) && f.Value.find("=?") != std::string::npos) return false;
  }
  const Field* cte = top.Find("content-transfer-encoding");
  if (cte != nullptr) {
    const std::string c = Lower(Trim(cte->Value));
    if (c == "quoted-printable" || c == "base64") return false;
  }
  const std::string type = MediaType(top);
  if (type != "text/plain") return false;
  return IsAsciiText(top.Body);
}

std::string ConvertedHeaderLine(const Field& f, std::vector<std::string>& warnings) {
  ConvertNote note;
  std::string line;
  if (DecodedField(f.Name)) {
    // The name is taken from Raw to keep its upper and lower case. The text comes from the
    // unfolded Value, so a decoded field leaves on a single line.
    const std::string_view raw = f.Raw;
    const std::string name(Trim(raw.substr(0, raw.find(':'))));
    line = name + ": " + DecodeHeaderText(f.Value, note);
  } else {
    std::string_view raw = f.Raw;
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    line = ToBbsText(raw, "", note);
    // Folded lines keep their own line ends; nothing else may end a line.
    for (size_t i = 0; i < line.size(); ++i)
      if (line[i] == '\0' || (line[i] == '\r' && (i + 1 >= line.size() || line[i + 1] != '\n')))
        line[i] = ' ';
  }
  if (const std::string why = note.Describe(""); !why.empty()) warnings.push_back("header " + f.Name + ": " + why);
  return line + "\r\n";
}

}  // namespace

IncomingConversion ConvertIncomingMail(std::string_view mail) {
  IncomingConversion result;
  try {
    const Entity top = ParseEntity(mail);
    // Without the empty line after the header there is no body to convert, so the mail goes back
    // whole.
    if (!top.HasHeaderEnd || NeedsNoWork(top)) {
      result.Text = std::string(mail);
      return result;
    }
    Converter conv{result.Warnings};
    std::vector<Converter::Piece> pieces;
    const std::string type = MediaType(top);
    const bool multipart = type.rfind("multipart/", 0) == 0;
    if (multipart)
      conv.Flatten(mail, top, pieces, 0);
    else if (type == "text/plain" || type == "text/html")
      pieces.push_back({true, conv.Text(top, type == "text/html"), {}});
    else
      pieces.push_back({false, {}, {}});  // not text: the body stays as it came

    bool anyRaw = false, bodyKept = false;
    for (const auto& p : pieces) {
      anyRaw |= !p.IsText;
      // A raw piece starting where the mail starts is the whole mail, which Flatten yields when it
      // finds no parts. A real part begins behind a boundary line and cannot share that address.
      bodyKept |= !p.IsText && p.Raw.data() == mail.data();
    }
    // Flatten adds at least one piece, so pieces[0] exists. A lone raw piece, such as a multipart
    // holding just a PDF, leaves nothing to rewrite and keeps its old body and MIME fields.
    if (pieces.size() == 1 && !pieces[0].IsText) bodyKept = true;

    const std::string textType = std::string("text/plain; charset=") + BbsCharset().Name;
    std::string out;
    out.reserve(mail.size() + 256);
    const Field* ct = top.Find("content-type");
    const std::string boundary = ct ? Parameter(ct->Value, "boundary") : "";
    for (const Field& f : top.Fields) {
      // These two fields described the old body. They are replaced together, because an old
      // "base64" left above converted text would make a reader decode it again.
      if (!bodyKept && (f.Name == "content-type" || f.Name == "content-transfer-encoding")) {
        if (f.Name == "content-type") {
          out += anyRaw ? "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n"
                        : "Content-Type: " + textType + "\r\n";
          if (!anyRaw) out += "Content-Transfer-Encoding: 8bit\r\n";
        }
        continue;
      }
      out += ConvertedHeaderLine(f, result.Warnings);
    }
    // When only header words needed decoding, a mail that had no Content-Type is not given one.
    const bool bodyAsItCame = !multipart && pieces[0].IsText && pieces[0].Text == top.Body;
    if (!bodyKept && ct == nullptr && !bodyAsItCame) out += "Content-Type: " + textType + "\r\nContent-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    if (bodyKept) {
      out += top.Body;
    } else if (!anyRaw) {
      bool first = true;
      for (const auto& p : pieces) {
        // A text piece that is not empty ends in CR LF, so this second one shows as an empty line
        // between two texts.
        if (!first) out += "\r\n";
        out += p.Text;
        first = false;
      }
    } else {
      for (const auto& p : pieces) {
        // Pieces from nested multiparts all go under the outer boundary, on one level.
        out += "--" + boundary + "\r\n";
        if (p.IsText) {
          out += "Content-Type: " + textType + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
          out += p.Text;
        } else {
          out += p.Raw;
          // SplitParts cut this line end off with the boundary; without it the next boundary would
          // not start on its own line.
          out += "\r\n";
        }
      }
      out += "--" + boundary + "--\r\n";
    }
    if (out.size() > kMessageTextLimit) {
      result.Warnings.push_back("converted text larger than a message may be, kept as it came");
      result.Text = std::string(mail);
      return result;
    }
    // Compared before the move, which leaves out with unspecified content.
    result.Changed = out != mail;
    result.Text = std::move(out);
  } catch (const std::exception& e) {
    result.Warnings.push_back(std::string("conversion failed (") + e.what() + "), kept as it came");
    result.Text = std::string(mail);
    result.Changed = false;
  }
  return result;
}

