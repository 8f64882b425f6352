#include "text/MailAddress.h"

#include <cstdlib>
#include <string_view>

namespace {

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// ASCII base letters of the code-page-437 letters 0x80..0xA5 (and 0xE1, ß).
const char* BaseLetters437(unsigned char c) {
  static const char* const kHigh[] = {
      "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A",   // 80-8F
      "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", nullptr, nullptr, nullptr, nullptr, "f",  // 90-9F
      "a", "i", "o", "u", "n", "N"};                                                    // A0-A5
  if (c >= 0x80 && c <= 0xA5) return kHigh[c - 0x80];
  if (c == 0xE1) return "ss";
  return nullptr;
}

// Characters a local part may hold besides letters and digits (dot-atom text).
bool IsAtomSpecial(char c) {
  for (char a : std::string_view("!#$%&'*+-/=?^_`{|}~."))
    if (c == a) return true;
  return false;
}

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A BBS name as the local part of an address.
std::string LocalPart(const std::string& name) {
  std::string out;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ')
      out += '.';
    else if (IsControl(c))
      out += ' ';  // kept visible, so the address is refused when sent
    else if (IsAsciiAlnum(ch) || IsAtomSpecial(ch))
      out += ch;
    else if (const char* base = BaseLetters437(c))
      out += base;
    else
      out += '_';
  }
  return out;
}

}  // namespace

std::string FtnGatewayDomain() {
  const char* v = std::getenv(kFtnDomainVariable);
  return v && *v ? std::string(v) : std::string(kDefaultFtnDomain);
}

std::string MakeMailAddress(const std::string& Name, const std::string& Domain, const NetAddress& Orig) {
  if (Name.find('@') != std::string::npos) {
    std::string same = Name;
    for (char& c : same)
      if (IsControl(static_cast<unsigned char>(c))) c = ' ';
    return same;
  }
  std::string local = LocalPart(Name);
  if (!Domain.empty()) {
    for (char& c : local)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return local + "@" + Domain;
  }
  return local + "@p" + std::to_string(uint16_t(Orig.Point)) + ".f" + std::to_string(uint16_t(Orig.Node)) +
         ".n" + std::to_string(uint16_t(Orig.Net)) + ".z" + std::to_string(uint16_t(Orig.Zone)) + "." +
         FtnGatewayDomain();
}

