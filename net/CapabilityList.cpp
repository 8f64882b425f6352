// Capability lines split into words.
#include "net/CapabilityList.h"

#include <cctype>

namespace {
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}
}  // namespace

void CapabilityList::Add(std::string_view Line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < Line.size()) {
    while (at < Line.size() && (Line[at] == ' ' || Line[at] == '\t' || (words.size() == 1 && Line[at] == '=')))
      ++at;
    size_t end = at;
    while (end < Line.size() && Line[end] != ' ' && Line[end] != '\t' && !(words.empty() && Line[end] == '='))
      ++end;
    if (end > at) words.push_back(Upper(Line.substr(at, end - at)));
    at = end;
  }
  if (!words.empty()) Lines.push_back(std::move(words));
}

bool CapabilityList::Offers(std::string_view Keyword) const {
  const std::string k = Upper(Keyword);
  for (const auto& line : Lines)
    if (line[0] == k) return true;
  return false;
}

bool CapabilityList::OffersWith(std::string_view Keyword, std::string_view Parameter) const {
  const std::string k = Upper(Keyword), p = Upper(Parameter);
  for (const auto& line : Lines)
    if (line[0] == k)
      for (size_t i = 1; i < line.size(); ++i)
        if (line[i] == p) return true;
  return false;
}

std::string_view SmtpReplyText(std::string_view Line) {
  if (Line.size() <= 4) return {};
  return Line.substr(4);
}
