#include "mailgate/MailText.h"

#include "runtime/NameCase.h"

std::string_view TextOf(std::string_view buffer) {
  size_t end = buffer.find('\0');
  return end == std::string_view::npos ? buffer : buffer.substr(0, end);
}

namespace {
// At a CR: whether it begins a line end (CRs up to an LF or the end of text).
bool AtLineEnd(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == '\r') ++at;
  return at == text.size() || text[at] == '\n';
}
}  // namespace

std::string_view GetTextLine(std::string_view text, size_t& pos, LoneCR cr) {
  size_t start = pos;
  size_t end = start;
  while (end < text.size() && end - start < kTextPieceLength &&
         (text[end] != '\r' || (cr == LoneCR::InLine && !AtLineEnd(text, end))))
    ++end;
  pos = end;
  if (cr == LoneCR::InLine) {
    // The line end: its CRs and the LF.
    if (pos < text.size() && text[pos] == '\r' && AtLineEnd(text, pos)) {
      while (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    return text.substr(start, end - start);
  }
  // A CR without its LF ends the line as well; staying on it would hand out
  // the same empty piece for ever.
  if (pos < text.size() && text[pos] == '\r') {
    ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return text.substr(start, end - start);
}

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCase437(a[i]) != UpCase437(b[i])) return false;
  return true;
}

bool HeaderMatch(std::string_view name, std::string_view line, std::string& value) {
  if (line.size() < name.size() || !SameName(line.substr(0, name.size()), name)) return false;
  value = TrimBlanks(line.substr(name.size()));
  return true;
}

std::string RecipientFromValue(const std::string& value, RecipientForm form) {
  std::string v = value;
  if (form == RecipientForm::Address) {
    if (v.find('>') != std::string::npos) {
      size_t lt = v.find('<');
      if (lt != std::string::npos) v = v.substr(lt + 1);
    }
    size_t at = v.find('@');
    v = at == std::string::npos ? std::string() : v.substr(0, at);
    for (char& c : v)
      if (c == '.') c = ' ';
    return v;
  }
  size_t lt = v.find('<');
  if (lt != std::string::npos) v = v.substr(0, lt);
  v = TrimBlanks(v);
  if (!v.empty() && v.front() == '"') v.erase(0, 1);
  if (!v.empty() && v.back() == '"') v.pop_back();
  return v;
}

std::string GetRecipient(std::string_view text, std::string_view fieldName, RecipientForm form) {
  text = TextOf(text);
  size_t pos = 0;
  std::string value;
  while (pos < text.size()) {
    std::string_view piece = GetTextLine(text, pos, LoneCR::InLine);
    if (piece.empty()) break;
    if (HeaderMatch(fieldName, piece, value)) return RecipientFromValue(value, form);
  }
  return RecipientFromValue(std::string(), form);
}
