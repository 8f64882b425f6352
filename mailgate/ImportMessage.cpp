#include "mailgate/ImportMessage.h"

#include "mailgate/ImportAttachments.h"
#include "mailgate/MailText.h"
#include "msgbase/MessageAreas.h"
#include "msgbase/PostMessage.h"
#include "runtime/Dates.h"
#include "userbase/UserBase.h"

namespace {

bool IsBreakCharacter(char c) {
  switch (c) {
    case ' ': case '\n': case '!': case ')': case '*': case ',': case '.': case '?': case ']':
    case '_':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<std::string> SplitKludgeParts(std::string_view piece) {
  std::vector<std::string> parts;
  while (piece.size() > kKludgePartLength) {
    size_t cut = 0;  // characters in the part, 0 when no break character fits
    for (size_t i = kKludgePartLength; i > 0; --i)
      if (IsBreakCharacter(piece[i - 1])) {
        cut = i;
        break;
      }
    if (cut == 0) break;
    parts.emplace_back(piece.substr(0, cut));
    piece.remove_prefix(cut);
  }
  if (!piece.empty() || parts.empty()) parts.emplace_back(piece);
  return parts;
}

MappedMessage MapMessageText(std::string_view text, const std::string& defaultSubject) {
  text = TextOf(text);
  MappedMessage m;
  m.Subject = defaultSubject;
  std::string value, unusedTo;
  size_t pos = 0;
  while (pos < text.size() && m.Lines.size() < kMaxImportLines) {
    std::string_view piece = GetTextLine(text, pos);
    if (piece.empty()) break;
    if (HeaderMatch("From:", piece, value)) {
      m.From = value;
    } else if (HeaderMatch("To:", piece, unusedTo)) {
    } else if (HeaderMatch("Subject: ", piece, value)) {
      m.Subject = value;
    } else if (HeaderMatch("Reply-To: ", piece, value)) {
      m.ReplyTo = value;
    } else if (HeaderMatch("Message-id: ", piece, value)) {
      m.MessageId = value;
    } else if (HeaderMatch("Date: ", piece, value)) {
      m.Date = value;
    } else if (HeaderMatch("Path: ", piece, value)) {
      if (value.empty()) break;
    } else {
      for (const std::string& part : SplitKludgeParts(piece)) {
        if (m.Lines.size() >= kMaxImportLines) break;
        m.Lines.push_back('\x01' + part);
      }
    }
  }
  while (pos < text.size() && m.Lines.size() < kMaxImportLines)
    m.Lines.emplace_back(GetTextLine(text, pos));
  return m;
}

int32_t ImportMessage(std::string& text, const SpoolRecord& record, std::string& reason) {
  int32_t areaNum = record.Area;
  MessageAreaRecord area;
  MessageAreaExtRecord ext;
  if (areaNum <= 0 || areaNum > 0xFFFF || !ReadMessageArea(area, uint16_t(areaNum), AreaLookup::ByAreaNumber) ||
      area.AreaNum == 0) {
    reason = "no message area " + std::to_string(areaNum);
    return kErrNoSuchArea;
  }
  ReadMessageAreaExt(ext, uint16_t(areaNum), AreaLookup::ByAreaNumber);

  ImportedAttachments attachments;
  if (int32_t(ext.FileArea) != 0) attachments = DecodeImportAttachments(text, int32_t(ext.FileArea));

  const std::string name = record.Name.Get();
  MappedMessage m = MapMessageText(text, name);
  std::string dateText, timeText;
  ParseInternetDate(m.Date, dateText, 8, timeText, 5);
  if (attachments.Stored) m.Subject = attachments.Directory;

  std::string to = name;
  int32_t user = to.empty() ? -1 : SearchUser(to);
  if (user >= 0) {
    UserRecord u;
    UserExtRecord uext;
    if (ReadUser(user, u, uext) == 0 && !ForwardAddress(u).empty()) to = ForwardAddress(u);
  }

  PostFlags flags;
  flags.Private = true;
  flags.FileAttach = attachments.Stored;
  flags.Sent = true;  // the outgoing scan must never send it back out
  int32_t msgNumber = 0;
  int32_t rc = PostMessage(GetAreaRecordNumber(uint16_t(areaNum)), to, m.From, m.Subject, flags, m.Lines,
                           msgNumber, "", "", dateText, timeText, "");
  if (rc == kErrNoSuchArea)
    reason = "no message area " + std::to_string(areaNum);
  else if (rc == kErrBaseNotOpened)
    reason = "the message base of area " + std::to_string(areaNum) + " could not be opened";
  else if (rc != 0)
    reason = "writing to area " + std::to_string(areaNum) + " failed (code " + std::to_string(rc) + ")";
  return rc;
}
