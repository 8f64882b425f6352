/*
 * Supplies the pieces of an Internet message made from a BBS message, mostly by appending to a
 * string the caller owns. Text lines are sorted by their first byte and, for kludges, by keyword.
 * The disclaimer file is read once, on construction, and the stored lines then serve every
 * message.
 */
#include "mailgate/MailExport.h"

#include "platform/OpenMode.h"
#include "runtime/FileObject.h"
#include "runtime/SystemLog.h"
#include "text/InternetDate.h"
#include "text/InternetText.h"
#include "text/MailAddress.h"
#include "text/TextPrefix.h"

namespace {

constexpr char kKludgeByte = 1;

}  // namespace

KludgeAction ClassifyLine(std::string_view line) {
  if (line.empty() || line[0] != kKludgeByte) return KludgeAction::Keep;
  static const char* const kDropped[] = {"MSGID:", "CHRS:", "PID:", "TID:",
                                         "CODEPAGE: ", "CHRS: ", "TZUTC: ", "REPLY: "};
  std::string_view rest = line.substr(1);
  // Case is ignored: byte 1 plus "msgid: 5" is dropped, while byte 1 plus "FLAGS x" is shown as
  // "(FLAGS x)".
  for (const char* k : kDropped)
    if (StartsWithIgnoringCase(rest, k)) return KludgeAction::Drop;
  return KludgeAction::Visible;
}

std::string VisibleKludge(std::string_view line) {
  // substr(1) on an empty line would throw, so an empty line starts at 0 and gives "()".
  return "(" + std::string(line.substr(line.empty() ? 0 : 1)) + ")";
}

void AppendHeaderBlock(const OutgoingHeader& H, const std::string& Domain, std::string& Text) {
  std::string fromName = HeaderText(H.FromName);
  for (char& c : fromName)
    if (c == '"') c = '\'';  // the name stands in double quotes
  AppendLine("Date: " + InternetDate(H.DateText, H.TimeText), Text);
  AppendLine("From: \"" + fromName + "\" <" + MakeMailAddress(H.FromName, Domain, H.Orig) + ">", Text);
  AppendLine("To: " + HeaderText(H.ToName), Text);
  AppendLine(std::string("X-Mailer: ") + kMailerName, Text);
  AppendLine("Subject: " + HeaderText(H.Subject), Text);
  AppendLine("", Text);
}

Disclaimer::Disclaimer(std::string Name) : FileName(std::move(Name)) {
  if (FileName.empty()) return;
  tFile F;
  F.Assign(FileName);
  F.FileMode = kModeReadShared;
  if (!F.Open(1)) return;
  Loaded = true;
  std::string line;
  while (!F.EndOfFile()) {
    F.ReadLine(line);
    // A read error ends the loading but keeps the lines read so far.
    if (F.IOResult() != 0) break;
    AppendLine(line, Lines);
  }
  F.Close();
}

void Disclaimer::AppendTo(std::string& Text) const {
  if (FileName.empty()) return;
  AppendLine("", Text);
  if (!Loaded) {
    LogEntry('!', "Unable to open disclaimer file, " + FileName);
    return;
  }
  Text += Lines;
}
