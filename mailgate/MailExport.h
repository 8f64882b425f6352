// Turning a message written on the BBS into an Internet message: the
// kludge table (dropped or made visible), the header block and the
// disclaimer added when a message is sent (the sender's address and the
// "Date:" text are made in text/, for the news server too).
//
// What a BBS field may hold never breaks the message: control characters
// (CR, LF, NUL, byte 1 ...) in a name or subject become blanks in the
// header lines, and every line ends with CR LF however long it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/NetAddress.h"
#include "text/InternetDate.h"
#include "text/InternetText.h"
#include "text/MailAddress.h"

// The mailer named in "X-Mailer:".
inline constexpr const char* kMailerName = "QorBBS/OS2 v0.10.rc1";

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
