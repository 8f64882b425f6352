// Turning a message written on the BBS into an Internet message: the
// sender's address from the BBS name and FTN address, the "Date:" text, the
// kludge table (dropped or made visible), the header block and the
// disclaimer added when a message is sent.
//
// What a BBS field may hold never breaks the message: control characters
// (CR, LF, NUL, byte 1 ...) in a name or subject become blanks in the
// header lines, and every line ends with CR LF however long it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/NetAddress.h"

// The mailer named in "X-Mailer:".
inline constexpr const char* kMailerName = "QorBBS/OS2 v0.10.rc1";

// The domain after the FTN part of a sender address made without -E
// (Name@pP.fF.nN.zZ.<domain>); QORMAIL_FTN_DOMAIN replaces it.
inline constexpr const char* kDefaultFtnDomain = "fidonet.org";
inline constexpr const char* kFtnDomainVariable = "QORMAIL_FTN_DOMAIN";
std::string FtnGatewayDomain();

// The sender address for a BBS name: the name itself when it holds "@",
// else the name with dots for blanks, lower case "@" Domain, or, without a
// domain, Name@pP.fF.nN.zZ.<FTN gateway domain>. Letters of code page 437
// become their ASCII base letters and other bytes that an address may not
// hold become "_", so a strict server takes it; control characters become
// blanks, which the sending side then refuses.
std::string MakeMailAddress(const std::string& Name, const std::string& Domain, const NetAddress& Orig);

// "Tue, 05 Mar 2002 14:30:00 GMT" from "MM-DD-YY" and "HH:II": the weekday
// of the date, and the host's offset from UTC at that local time ("+0100";
// "GMT" when it is 0).
std::string InternetDate(const std::string& DateText, const std::string& TimeText);

// A header text with every control character (below 32, and 127) replaced
// by a blank.
std::string HeaderText(std::string_view text);
// HeaderText(text) appended to out.
void AppendHeaderText(std::string_view text, std::string& out);

// Appends Line and CR LF to Text, whole.
void AppendLine(std::string_view Line, std::string& Text);

// What becomes of a text line of a BBS message: kept as it is, dropped (a
// kludge of the table), or a kludge made visible ("(" rest ")").
enum class KludgeAction { Keep, Drop, Visible };
KludgeAction ClassifyLine(std::string_view line);
// A kludge line in visible form: byte 1 removed, the rest in parentheses.
std::string VisibleKludge(std::string_view line);

// The header block of a message: Date, From, To, X-Mailer, Subject and the
// empty line that ends it.
struct OutgoingHeader {
  std::string DateText, TimeText;  // "MM-DD-YY", "HH:II"
  std::string FromName, ToName, Subject;
  NetAddress Orig{};
};
void AppendHeaderBlock(const OutgoingHeader& Header, const std::string& Domain, std::string& Text);

// The disclaimer appended to each message as it is sent (never to the
// spool): an empty line, then the lines of the file. Loaded once per run.
class Disclaimer {
 public:
  // Empty FileName: no disclaimer at all.
  explicit Disclaimer(std::string FileName);
  // Appends it to Text; logs each time when the file could not be read.
  void AppendTo(std::string& Text) const;

 private:
  std::string FileName;
  bool Loaded = false;
  std::string Lines;  // each with CR LF
};
