#include "mailgate/MailText.h"

#include <algorithm>
#include <cstring>

#include "runtime/NameCase.h"
#include "text/TextTrim.h"

std::string_view TextOf(std::string_view buffer) {
  size_t end = buffer.find('\0');
  return end == std::string_view::npos ? buffer : buffer.substr(0, end);
}

namespace {

// Whether a line ends at text[i]: CR LF, or a run of CRs before the LF (CR CR
// LF ends one line), or CRs at the very end of the text. after is then the
// position behind the line end. A CR elsewhere belongs to the line.
bool LineEndAt(std::string_view text, size_t i, size_t& after) {
  if (text[i] != '\r') return false;
  size_t j = i;
  while (j < text.size() && text[j] == '\r') ++j;
  if (j < text.size() && text[j] != '\n') return false;
  after = j < text.size() ? j + 1 : j;
  return true;
}

}  // namespace

std::string_view GetTextLine(std::string_view text, size_t& pos) {
  const size_t start = pos;
  const size_t limit = std::min(text.size(), start + kTextPieceLength);
  size_t end = start;
  size_t after = 0;
  while (end < limit) {
    const void* cr = std::memchr(text.data() + end, '\r', limit - end);
    if (!cr) {
      end = limit;
      break;
    }
    end = size_t(static_cast<const char*>(cr) - text.data());
    if (LineEndAt(text, end, after)) {
      pos = after;
      return text.substr(start, end - start);
    }
    // This CR is part of the line, so the search goes on behind it: in "a\rb\r\n" the CR at 1 is
    // kept, the one at 3 ends the line, and pos becomes 5.
    ++end;
  }
  pos = end;
  // A line of exactly 79 characters has its CR just outside the limit. Left there, it would come
  // back as an empty piece and look like the blank line after the header.
  if (pos < text.size() && LineEndAt(text, pos, after)) pos = after;
  return text.substr(start, end - start);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCase437(a[i]) != UpCase437(b[i])) return false;
  return true;
}

bool HeaderMatch(std::string_view name, std::string_view line, std::string& value) {
  if (line.size() < name.size() || !SameName(line.substr(0, name.size()), name)) return false;
  // A CR inside a header line is part of it, no line break.
  std::string rest(line.substr(name.size()));
  std::replace(rest.begin(), rest.end(), '\r', ' ');
  value = TrimBlanksAndTabs(rest);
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
  v = TrimBlanksAndTabs(v);
  if (!v.empty() && v.front() == '"') v.erase(0, 1);
  if (!v.empty() && v.back() == '"') v.pop_back();
  return v;
}

std::string GetRecipient(std::string_view text, std::string_view fieldName, RecipientForm form) {
  text = TextOf(text);
  size_t pos = 0;
  std::string value;
  while (pos < text.size()) {
    std::string_view piece = GetTextLine(text, pos);
    if (piece.empty()) break;
    if (HeaderMatch(fieldName, piece, value)) return RecipientFromValue(value, form);
  }
  return RecipientFromValue(std::string(), form);
}
