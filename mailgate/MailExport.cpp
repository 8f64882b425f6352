/*
 * Builds the text of an outgoing mail from the fields and lines of a BBS message. The header block
 * comes first and ends with an empty line; body lines, sorted by ClassifyLine, and the disclaimer
 * are then appended to the same string, each ended by CR LF. Control characters in names and
 * subjects become blanks, so that such a value cannot start a header line of its own.
 */
#include "mailgate/MailExport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/OpenMode.h"
#include "runtime/Dates.h"
#include "runtime/FileObject.h"
#include "runtime/SystemLog.h"

namespace {

constexpr char kKludgeByte = 1;

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// ASCII base letters of the code-page-437 letters 0x80..0xA5 (and 0xE1, ß).
const char* BaseLetters437(unsigned char c) {
  // Indexed by c - 0x80, so the order must follow the code page. A nullptr marks a character
  // without a base letter, which LocalPart turns into "_".
  static const char* const kHigh[] = {
      "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A",   // 80-8F
      "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", nullptr, nullptr, nullptr, nullptr, "f",  // 90-9F
      "a", "i", "o", "u", "n", "N"};                                                    // A0-A5
  // The upper bound matches the 38 entries of the table; index 0xA5 - 0x80 = 37 is the last.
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
  // Works byte by byte on code page 437 text: "J\x81rgen O'Neil" becomes "Jurgen.O'Neil", since
  // 0x81 maps to "u" and the apostrophe is allowed in a local part.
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

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = line[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Reads a number of at most two digits at pos. Other characters are skipped, so " 5" gives 5, and
// a text that is too short gives 0.
int Field(std::string_view text, size_t pos) {
  int v = 0;
  for (size_t i = pos; i < pos + 2 && i < text.size(); ++i)
    if (text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

std::string FtnGatewayDomain() {
  const char* v = std::getenv(kFtnDomainVariable);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : std::string(kDefaultFtnDomain);
}

std::string MakeMailAddress(const std::string& Name, const std::string& Domain, const NetAddress& Orig) {
  // A name with an "@" is taken as a complete address, so Domain and Orig play no part.
  if (Name.find('@') != std::string::npos) {
    std::string same = Name;
    for (char& c : same)
      if (IsControl(static_cast<unsigned char>(c))) c = ' ';
    return same;
  }
  std::string local = LocalPart(Name);
  if (!Domain.empty()) {
    // Only the form with a domain is put in lower case; the gateway form below keeps the case of
    // the name.
    for (char& c : local)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return local + "@" + Domain;
  }
  return local + "@p" + std::to_string(uint16_t(Orig.Point)) + ".f" + std::to_string(uint16_t(Orig.Node)) +
         ".n" + std::to_string(uint16_t(Orig.Net)) + ".z" + std::to_string(uint16_t(Orig.Zone)) + "." +
         FtnGatewayDomain();
}

std::string InternetDate(const std::string& DateText, const std::string& TimeText) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  int month = Field(DateText, 0), day = Field(DateText, 3), year = Field(DateText, 6);
  // Two-digit years from 80 belong to the 1900s: 80 gives 1980, 79 gives 2079.
  year += year < 80 ? 2000 : 1900;
  int hour = Field(TimeText, 0), minute = Field(TimeText, 3);

  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // Lets mktime decide whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  std::time_t t = std::mktime(&local);  // fills in the weekday and the offset
  // The years start at 1980, so -1 can only mean failure here and never a real time. The date then
  // gets "Sun" and "GMT".
  long offset = t == std::time_t(-1) ? 0 : local.tm_gmtoff;
  int weekday = t == std::time_t(-1) ? 0 : local.tm_wday;

  std::string zone = "GMT";
  if (offset != 0) {
    // Works on the absolute value, as the sign is printed separately: -12600 seconds is 210
    // minutes and gives "-0330". The remainder keeps the hours to two digits, so the text fits the
    // buffer.
    int minutes = int(((offset < 0 ? -offset : offset) / 60) % (100 * 60));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    zone = buf;
  }
  return std::string(kDays[weekday]) + ", " + FormatDateText(DateText, "DD NNN YYYY") + " " + TimeText +
         ":00 " + zone;
}

std::string HeaderText(std::string_view text) {
  std::string out;
  AppendHeaderText(text, out);
  return out;
}

void AppendHeaderText(std::string_view text, std::string& out) {
  // Only the part added here is cleaned; line ends already in out must stay.
  const size_t start = out.size();
  out.append(text);
  for (size_t i = start; i < out.size(); ++i)
    if (IsControl(static_cast<unsigned char>(out[i]))) out[i] = ' ';
}

void AppendLine(std::string_view Line, std::string& Text) {
  Text.append(Line);
  Text.append("\r\n");
}

KludgeAction ClassifyLine(std::string_view line) {
  // The test for empty has to come first, because line[0] needs a character.
  if (line.empty() || line[0] != kKludgeByte) return KludgeAction::Keep;
  static const char* const kDropped[] = {"MSGID:", "CHRS:", "PID:", "TID:",
                                         "CODEPAGE: ", "CHRS: ", "TZUTC: ", "REPLY: "};
  std::string_view rest = line.substr(1);
  // Compares what follows the control byte, ignoring case, so "msgid: 1" is dropped as well. A
  // kludge that matches no entry stays in the mail as visible text.
  for (const char* k : kDropped)
    if (StartsWithNoCase(rest, k)) return KludgeAction::Drop;
  return KludgeAction::Visible;
}

std::string VisibleKludge(std::string_view line) {
  // Replaces the leading control byte by parentheses: byte 1 and "FOO: x" become "(FOO: x)". An
  // empty line starts at 0, since substr(1) would throw on it.
  return "(" + std::string(line.substr(line.empty() ? 0 : 1)) + ")";
}

void AppendHeaderBlock(const OutgoingHeader& H, const std::string& Domain, std::string& Text) {
  std::string fromName = HeaderText(H.FromName);
  for (char& c : fromName)
    if (c == '"') c = '\'';  // the name stands in double quotes
  AppendLine("Date: " + InternetDate(H.DateText, H.TimeText), Text);
  // The address is made from the unchanged name: a double quote becomes "_" there, but an
  // apostrophe in the quoted name.
  AppendLine("From: \"" + fromName + "\" <" + MakeMailAddress(H.FromName, Domain, H.Orig) + ">", Text);
  AppendLine("To: " + HeaderText(H.ToName), Text);
  AppendLine(std::string("X-Mailer: ") + kMailerName, Text);
  AppendLine("Subject: " + HeaderText(H.Subject), Text);
  AppendLine("", Text);
}

// Reads the file once, so AppendTo can serve many messages without opening it again. An empty name
// means that no disclaimer is wanted.
Disclaimer::Disclaimer(std::string Name) : FileName(std::move(Name)) {
  if (FileName.empty()) return;
  tFile F;
  F.Assign(FileName);
  F.FileMode = kModeReadShared;
  // Loaded stays false, and AppendTo reports the failure when the text is needed.
  if (!F.Open(1)) return;
  Loaded = true;
  std::string line;
  while (!F.EndOfFile()) {
    F.ReadLine(line);
    if (F.IOResult() != 0) break;
    AppendLine(line, Lines);
  }
  F.Close();
}

void Disclaimer::AppendTo(std::string& Text) const {
  if (FileName.empty()) return;
  // The separating empty line is added even when the file could not be loaded.
  AppendLine("", Text);
  if (!Loaded) {
    LogEntry('!', "Unable to open disclaimer file, " + FileName);
    return;
  }
  Text += Lines;
}
