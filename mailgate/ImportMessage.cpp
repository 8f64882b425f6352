#include "mailgate/ImportMessage.h"

#include <algorithm>
#include <memory>
#include <set>

#include "mailgate/AttachmentJournal.h"
#include "mailgate/CollectedFit.h"
#include "mailgate/CollectedUids.h"
#include "mailgate/DecodeAttachments.h"
#include "mailgate/MailText.h"
#include "msgbase/MessageAreas.h"
#include "msgbase/PostMessage.h"
#include "platform/ErrorCodes.h"
#include "runtime/Dates.h"
#include "runtime/SystemLog.h"
#include "mailgate/IncomingMime.h"
#include "text/Charset.h"
#include "text/TextPrefix.h"
#include "text/WordWrap.h"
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
    // Nothing the mail carries may pass as a kludge line or split a line:
    // only the kludges made here from header lines start with byte 1.
    const std::string piece = FromTheMail(GetTextLine(text, pos));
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
  // Body lines whole: a paragraph stays one line as long as the base can
  // hand it back whole, longer ones are wrapped at blanks.
  while (pos < text.size() && m.Lines.size() < kMaxImportLines)
    for (std::string& line : WrapLine(FromTheMail(GetWholeLine(text, pos)), kLongestStoredLine)) {
      if (m.Lines.size() >= kMaxImportLines) break;
      m.Lines.push_back(std::move(line));
    }
  return m;
}

namespace {

// The area records of an entry and their record number in messages.ra (0
// when the area does not exist). An area number below 1 is taken as 1, as
// message areas are looked up everywhere else.
uint16_t ReadEntryArea(int32_t areaNum, MessageAreaRecord& area, MessageAreaExtRecord& ext) {
  if (areaNum > 0xFFFF) return 0;
  uint16_t recordNumber = GetAreaRecordNumber(uint16_t(std::max<int32_t>(areaNum, 1)));
  if (recordNumber == 0) return 0;
  if (!ReadMessageArea(area, recordNumber, AreaLookup::ByRecordNumber) || area.AreaNum == 0) return 0;
  ReadMessageAreaExt(ext, recordNumber, AreaLookup::ByRecordNumber);
  return recordNumber;
}

// Typed paths of the bases posted into since the last SyncImportedBases.
std::set<std::string>& WrittenBases() {
  static std::set<std::string> bases;
  return bases;
}

// Mail of an area that decodes attachments is fitted to the message base's
// line limit after decoding (the collection fits only mail stored as it
// came), the same way and with the same note at its end.
FitOutcome FitDecodedText(std::string& text) {
  if (!MayReachImportLimit(text)) return {};
  return FitImportLimit(text);
}

// The name the message is posted to: the user's forward name when set.
std::string DeliveryName(const std::string& name) {
  int32_t user = name.empty() ? -1 : SearchUser(name);
  if (user >= 0) {
    UserRecord u;
    UserExtRecord uext;
    if (ReadUser(user, u, uext) == 0 && !ForwardAddress(u).empty()) return ForwardAddress(u);
  }
  return name;
}

// The stored text equals the posted one when it shows as a prefix of it
// (formats cut long names).
bool SameField(const std::string& stored, const std::string& posted) {
  return (stored.empty() == posted.empty()) && posted.compare(0, stored.size(), stored) == 0;
}

// The mail as BBS text (character sets, transfer encodings, alternatives),
// fitted again to the base's line limit when that changed it; in an area
// that decodes attachments the fit waits for the decoding (cut now, the
// attachments at the mail's end would go).
FitOutcome ConvertImportText(std::string& text, bool attachArea, std::vector<std::string>* warnings) {
  IncomingConversion conv = ConvertIncomingMail(TextOf(text));
  if (warnings) *warnings = std::move(conv.Warnings);
  if (!conv.Changed) return {};
  text = std::move(conv.Text);
  return attachArea ? FitOutcome{} : FitDecodedText(text);
}

// The kludges the import adds: the set the text is in, and the mail's own
// Message-ID for replies to refer to.
std::vector<std::string> ImportKludges(const MappedMessage& m) {
  std::vector<std::string> kludges{std::string("\x01" "CHRS: ") + BbsCharset().ChrsKludge};
  if (!m.MessageId.empty()) kludges.push_back("\x01" "Message-ID: " + HeaderText(m.MessageId));
  return kludges;
}

// Date and time texts of the mail; when it has no usable "Date:" line, the
// time it was collected (the toss's own time for an entry that does not
// know it).
void ImportDate(const MappedMessage& m, const SpoolRecord& record, std::string& dateText, std::string& timeText) {
  ParseInternetDate(m.Date, dateText, 8, timeText, 5);
  if (dateText.size() == 8 && dateText.compare(0, 2, "00") != 0 && dateText.compare(3, 2, "00") != 0) return;
  const int32_t collected = CollectionTime(record);
  if (collected == 0) {
    dateText = TodayText();
    timeText = NowText(WithSeconds::No, WithHundredths::No);
    return;
  }
  const DateTime t = UnixToDateTime(collected);
  dateText = LeadingZero(t.Month) + "-" + LeadingZero(t.Day) + "-" + LeadingZero(t.Year % 100);
  timeText = LeadingZero(t.Hour) + ":" + LeadingZero(t.Min);
}

}  // namespace

int32_t ImportMessage(std::string& text, const SpoolRecord& record, std::string& reason) {
  int32_t areaNum = record.Area;
  MessageAreaRecord area;
  MessageAreaExtRecord ext;
  uint16_t recordNumber = ReadEntryArea(areaNum, area, ext);
  if (recordNumber == 0) {
    reason = "no message area " + std::to_string(areaNum);
    return kErrNoSuchArea;
  }

  // The journal's key is the entry as spooled, so a retry finds it again.
  AttachmentJournal* journal = AttachmentJournal::Current();
  if (journal) journal->Begin(int32_t(ext.FileArea) != 0 ? AttachmentEntryKey(record, text) : std::string());
  std::vector<std::string> warnings;
  FitOutcome fit = ConvertImportText(text, int32_t(ext.FileArea) != 0, &warnings);
  DecodedAttachments attachments;
  if (int32_t(ext.FileArea) != 0) {
    // Nothing is stored for a message that cannot be posted after all: it
    // stays in the spool and is decoded when its base opens.
    if (OpenAreaBase(recordNumber) != 0) {
      reason = "the message base of area " + std::to_string(areaNum) + " could not be opened";
      return kErrBaseNotOpened;
    }
    attachments = DecodeAttachments(text, int32_t(ext.FileArea));
    if (attachments.DiskRefused) {
      reason = "its attachments could not be stored";
      return kErrShortWrite;
    }
    const FitOutcome decodedFit = FitDecodedText(text);
    if (decodedFit.Cut) fit = decodedFit;
  }

  MappedMessage m = MapMessageText(text, SpoolEntryName(record));
  for (const std::string& warning : warnings)
    LogEntry('!', "Message from " + m.From + " (" + m.Subject + "): " + warning);
  if (fit.Cut)
    LogEntry('!', "Message from " + m.From + " (" + m.Subject + ") is too long for the message base: " +
                      std::to_string(fit.LinesShortened) + " line(s) cut short, its last " +
                      std::to_string(fit.LinesDropped) + " line(s) left out, with a note at its end");
  std::string dateText, timeText;
  ImportDate(m, record, dateText, timeText);
  std::vector<std::string> kludges = ImportKludges(m);
  if (attachments.Stored) m.Subject = attachments.Directory;
  const std::string to = DeliveryName(SpoolEntryName(record));

  PostFlags flags;
  flags.Private = true;
  flags.FileAttach = attachments.Stored;
  flags.Sent = true;  // the outgoing scan must never send it back out
  int32_t msgNumber = 0;
  WrittenBases().insert(MakeMessageBasePath(area.AreaNum, area.BasePath.Get(), area.Attribute, ext.ExtAttribute));
  int32_t rc = PostMessage({.AreaRecord = recordNumber,
                            .ToName = to,
                            .FromName = m.From,
                            .Subject = m.Subject,
                            .Flags = flags,
                            .Lines = std::move(m.Lines),
                            .DateText = dateText,
                            .TimeText = timeText,
                            .Kludges = std::move(kludges)},
                           msgNumber);
  if (rc == kErrNoSuchArea)
    reason = "no message area " + std::to_string(areaNum);
  else if (rc == kErrBaseNotOpened)
    reason = "the message base of area " + std::to_string(areaNum) + " could not be opened";
  else if (rc == kErrBaseDamaged)
    reason = "the message base of area " + std::to_string(areaNum) + " is damaged, nothing written to it";
  else if (rc != 0)
    reason = "writing to area " + std::to_string(areaNum) + " failed (code " + std::to_string(rc) + ")";
  return rc;
}

void SyncImportedBases() {
  for (const std::string& typed : WrittenBases()) {
    std::unique_ptr<tMessageBase> base;
    if (NewMessageBase(base, typed)) base->SyncToDisk();
  }
  WrittenBases().clear();
}

bool MessageAlreadyPosted(const std::string& text, const SpoolRecord& record) {
  MessageAreaRecord area;
  MessageAreaExtRecord ext;
  if (ReadEntryArea(record.Area, area, ext) == 0) return false;
  // Areas with attachments post the decoded text, and the attachment
  // directory as subject when files were stored.
  const bool attachArea = int32_t(ext.FileArea) != 0;
  if (AttachmentJournal* journal = AttachmentJournal::Current())
    journal->Begin(attachArea ? AttachmentEntryKey(record, text) : std::string());
  std::string decoded = text;
  ConvertImportText(decoded, attachArea, nullptr);
  if (attachArea) {
    decoded = DecodedTextOf(decoded, int32_t(ext.FileArea));
    FitDecodedText(decoded);
  }
  MappedMessage m = MapMessageText(decoded, SpoolEntryName(record));
  std::string dateText, timeText;
  ParseInternetDate(m.Date, dateText, 8, timeText, 5);
  const std::string to = DeliveryName(SpoolEntryName(record));

  std::unique_ptr<tMessageBase> base;
  if (!OpenMessageBase(base, MakeMessageBasePath(area.AreaNum, area.BasePath.Get(), area.Attribute,
                                                 ext.ExtAttribute)))
    return false;
  bool same = false;
  int32_t highest = base->GetHighestNumber();
  if (highest > 0) {
    base->SeekFrom(highest);
    if (base->Found()) {
      base->ReadHeader();
      // A date that did not parse (no "Date: " line) comes back as some other
      // text from the base; only a real one is compared.
      bool realDate = dateText.size() == 8 && dateText.compare(0, 2, "00") != 0;
      same = SameField(base->GetFromName(), m.From) && SameField(base->GetToName(), to) &&
             (SameField(base->GetSubject(), m.Subject) || (attachArea && base->IsFileAttach())) &&
             (!realDate || (base->GetDateText() == dateText && base->GetTimeText() == timeText));
      if (same) {
        std::vector<std::string> lines;
        base->StartText();
        while (!base->TextEnded() && lines.size() <= m.Lines.size() + 4) {
          std::string line = base->ReadLine(255);
          if (StartsWith(line, "\x01PID: ") || StartsWith(line, "\x01MSGID: ") || StartsWith(line, "\x01" "CHRS: ") ||
              StartsWith(line, "\x01Message-ID: "))
            continue;
          lines.push_back(line);
        }
        // Tear and origin lines may follow in echo areas.
        same = lines.size() >= m.Lines.size() && lines.size() <= m.Lines.size() + 2 &&
               std::equal(m.Lines.begin(), m.Lines.end(), lines.begin());
      }
    }
  }
  // The run before was killed in the middle of this post, perhaps between
  // the index record and the base header: a lock lets the base mend a count
  // left short (the next writer would, but none may come soon).
  if (same && base->LockBase()) base->UnlockBase();
  CloseMessageBase(base);
  return same;
}
