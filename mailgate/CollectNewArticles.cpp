// The scan action: every message of the scan area that is not marked sent
// goes into the outgoing spool as an Internet message and is marked sent.
#include <cctype>
#include <memory>
#include <new>

#include "mailgate/FatalError.h"
#include "mailgate/MailActions.h"
#include "mailgate/MailExport.h"
#include "mailgate/MailOptions.h"
#include "mailgate/MailScan.h"
#include "mailgate/MailSpool.h"
#include "mailgate/MailText.h"
#include "mailgate/OutgoingMime.h"
#include "mailgate/OutgoingSpool.h"
#include "mailgate/SmtpClient.h"
#include "msgbase/MessageAreas.h"
#include "platform/ExitHandlers.h"
#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"
#include "runtime/SystemLog.h"
#include "text/Charset.h"
#include "text/TextTrim.h"

namespace {

constexpr int32_t kScanLineLength = 78;

std::string FirstWordOf(const std::string& s) { return s.substr(0, s.find_first_of(" \t")); }

// An area's record pair and its base, opened for reading and marking.
struct ScanArea {
  MessageAreaRecord Area{};
  MessageAreaExtRecord Ext{};
  std::unique_ptr<tMessageBase> Base;

  // False (base closed) when there is no such area or its base cannot be opened.
  bool Open(int32_t areaNum) {
    ReadMessageArea(Area, uint16_t(areaNum), AreaLookup::ByAreaNumber);
    ReadMessageAreaExt(Ext, uint16_t(areaNum), AreaLookup::ByAreaNumber);
    if (Area.Name.Get().empty()) return false;
    return OpenMessageBase(Base, MakeMessageBasePath(Area.AreaNum, Area.BasePath.Get(), Area.Attribute,
                                                     Ext.ExtAttribute));
  }
  ~ScanArea() {
    if (Base) CloseMessageBase(Base);
  }
};

// Marks the current message sent; true when the base took the mark.
bool MarkSent(tMessageBase& base) {
  base.SetSent(true);
  base.RewriteHeader();
  base.ReadHeader();
  return base.IsSent();
}

// The spooled text still belongs to message msgNum of the base: same
// recipient and subject lines as its header gives now.
bool SameMessage(tMessageBase& base, const std::string& text) {
  if (GetHeaderLine(text, "To:") != "To: " + HeaderText(base.GetToName())) return false;
  // The subject as the scan wrote it, in the set the message's CHRS names.
  std::string chrs;
  base.StartText();
  while (!base.TextEnded()) {
    const std::string line = base.ReadLine(255);
    if (line.empty() || line[0] != '\x01') break;
    if (line.size() > 6 && line.compare(1, 5, "CHRS:") == 0) chrs = FirstWordOf(TrimBlanksAndTabs(line.substr(6)));
  }
  return GetHeaderLine(text, "Subject:") == "Subject: " + SubjectValue(base.GetSubject(), chrs);
}

bool SetEntryAttribute(tFile& F, int64_t entry, int32_t attribute) {
  sle32 value = attribute;
  F.Seek(entry + kSpoolAttributeOffset);
  return F.BlockWrite(&value, sizeof value) == int32_t(sizeof value) && F.IOResult() == 0;
}

}  // namespace

namespace {

// The text after a kludge's keyword ("\x01MSGID: " and so on), trimmed;
// false when line is not that kludge.
bool KludgeValue(std::string_view line, std::string_view keyword, std::string& value) {
  if (line.size() < keyword.size() + 1 || line[0] != '\x01') return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (std::toupper(uint8_t(line[1 + i])) != std::toupper(uint8_t(keyword[i]))) return false;
  value = TrimBlanksAndTabs(line.substr(1 + keyword.size()));
  return true;
}

// The Message-ID kept with the collected mail whose MSGID is msgid, looked
// for among the latest messages of base ("" when none has it).
std::string KeptMessageIdIn(tMessageBase& base, const std::string& msgid) {
  constexpr int kMessagesSearched = 5000;
  std::string value;
  int searched = 0;
  for (int32_t n = base.GetHighestNumber(); n >= 1 && searched < kMessagesSearched; --n) {
    base.SeekFrom(n);
    if (!base.Found()) continue;
    base.ReadHeader();
    if (base.GetMessageNumber() != n) continue;
    ++searched;
    base.StartText();
    bool match = false;
    std::string kept;
    while (!base.TextEnded()) {
      const std::string line = base.ReadLine(255);
      if (line.empty() || line[0] != '\x01') break;  // the kludges come first
      if (KludgeValue(line, "MSGID:", value) && value == msgid) match = true;
      if (KludgeValue(line, "Message-ID:", value)) kept = value;
    }
    if (match) return kept.size() > 2 && kept.front() == '<' && kept.back() == '>' ? kept : std::string();
  }
  return {};
}

// The same, in the area being scanned (its base, left on the message it
// was on) and then in the area collected mail goes to.
std::string KeptMessageId(tMessageBase& scanned, const std::string& msgid) {
  if (msgid.empty()) return {};
  const int32_t here = scanned.GetMessageNumber();
  std::string kept = KeptMessageIdIn(scanned, msgid);
  scanned.SeekFrom(here);
  if (scanned.Found()) scanned.ReadHeader();
  const int32_t tossArea = MailSettings().TossArea;
  if (!kept.empty() || tossArea < 1 || tossArea > 65535 || tossArea == MailSettings().ScanArea) return kept;
  ScanArea area;
  return area.Open(tossArea) ? KeptMessageIdIn(*area.Base, msgid) : std::string();
}
}  // namespace

bool BuildOutgoingText(tMessageBase& Base, const std::string& Domain, std::string& Text) {
  OutgoingHeader header;
  header.DateText = Base.GetDateText();
  header.TimeText = Base.GetTimeText();
  header.FromName = Base.GetFromName();
  header.ToName = Base.GetToName();
  header.Subject = Base.GetSubject();
  Base.GetOrigAddress(header.Orig);
  Base.StartText();
  // The body first: its kludges say which set it is in, which message it
  // answers and what its MSGID is.
  std::string body, msgid, reply, value;
  while (!Base.TextEnded()) {
    std::string line = Base.ReadLine(kScanLineLength);
    if (KludgeValue(line, "CHRS:", value)) header.Chrs = value.substr(0, value.find_first_of(" \t"));
    if (KludgeValue(line, "MSGID:", value)) msgid = value;
    if (KludgeValue(line, "REPLY:", value)) reply = value;
    switch (ClassifyLine(line)) {
      case KludgeAction::Drop:
        continue;
      case KludgeAction::Visible:
        AppendLine(BbsToUtf8(VisibleKludge(line), header.Chrs), body);
        break;
      case KludgeAction::Keep:
        AppendLine(BbsToUtf8(line, header.Chrs), body);
        break;
    }
    if (body.size() > kMessageTextLimit) return false;
  }
  const std::string address = MakeMailAddress(header.FromName, Domain, header.Orig);
  header.MessageId = MessageIdFromMsgid(msgid, address.substr(address.rfind('@') + 1));
  header.InReplyTo = KeptMessageId(Base, reply);
  header.MimeLines = MimeHeaderLines(body);
  Text.clear();
  AppendHeaderBlock(header, Domain, Text);
  Text += body;
  return Text.size() <= kMessageTextLimit;
}

void FinishInterruptedScan(const std::string& FileName) {
  if (!FileExistsAny(FileName)) return;
  tFile F;
  AssignSpool(F, FileName);
  if (!F.Open(1)) return;  // the post reports a spool it cannot open
  DeferStop hold;
  std::unique_ptr<ScanArea> area;
  int32_t areaNum = -1;
  std::string text;
  int64_t size = F.FileSize();
  for (int64_t pos = 0; pos < size;) {
    SpoolRecord rec;
    std::string problem;
    if (!ReadSpoolEntry(F, pos, size, rec, &text, problem)) break;  // the post reports it
    const int64_t entry = pos;
    pos += kSpoolRecordSize + int32_t(rec.TextSize);
    const int32_t attribute = rec.Attribute;
    if ((attribute & kSpoolBaseMarkPending) == 0 || (attribute & kSpoolIncoming) != 0) continue;
    if (!area || areaNum != int32_t(rec.Area)) {
      areaNum = rec.Area;
      area = std::make_unique<ScanArea>();
      if (!area->Open(areaNum)) area->Base.reset();
    }
    if (!area->Base) continue;  // tried again next time; the purge keeps the entry
    const int32_t msgNum = SourceMsgNum(rec);
    tMessageBase& base = *area->Base;
    base.SeekFrom(msgNum);
    bool found = base.Found();
    if (found) base.ReadHeader();
    if (found && base.GetMessageNumber() == msgNum && SameMessage(base, text)) {
      if (!base.IsSent() && !MarkSent(base)) continue;
      LogEntry('>', "Message #" + std::to_string(msgNum) + " of area " + std::to_string(areaNum) +
                        " was spooled by an interrupted scan; marked sent, not spooled again");
    }
    SetEntryAttribute(F, entry, attribute & ~kSpoolBaseMarkPending);
  }
  F.Close();
}

void CollectNewArticles(int32_t AreaNum, const std::string& FileName) {
  std::string text;
  try {
    text.reserve(kMessageTextBytes);
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory to setup buffer");
  }
  FinishInterruptedScan(FileName);

  if (AreaNum < 1 || AreaNum > 65535) return;  // no such area
  ScanArea area;
  ReadMessageArea(area.Area, uint16_t(AreaNum), AreaLookup::ByAreaNumber);
  if (area.Area.Name.Get().empty()) return;
  if (!area.Open(AreaNum)) {
    LogEntry('!', "Unable to read message board (" + area.Area.Name.Get() + ")");
    return;
  }
  const std::string domain = MailSettings().DomainName;
  const std::string group = area.Ext.NewsGroup.Get();
  tMessageBase& base = *area.Base;
  tFile spool;
  int32_t spooled = 0;

  base.SeekFrom(1);
  while (base.Found()) {
    base.ReadHeader();
    if (base.IsSent()) {
      base.SeekNext();
      continue;
    }
    const int32_t msgNum = base.GetMessageNumber();
    if (!BuildOutgoingText(base, domain, text)) {
      LogEntry('!', "Message #" + std::to_string(msgNum) + " of area " + std::to_string(AreaNum) + " (\"" +
                        HeaderText(base.GetSubject()) + "\") is larger than 5 MiB; left unsent");
      base.SeekNext();
      continue;
    }
    SpoolRecord rec = MakeSpoolRecord(group, AreaNum, -1, text, SpoolDirection::Outgoing);
    rec.Attribute = int32_t(rec.Attribute) | kSpoolBaseMarkPending;
    SetSourceMsgNum(rec, msgNum);
    {
      DeferStop hold;
      if (!spool.IsOpen) OpenSpoolForAppend(spool, FileName);
      int64_t entry = AppendSpoolEntry(spool, FileName, rec, text);
      // Only a mark the base took clears the pending bit; else the next
      // run marks it.
      if (MarkSent(base)) SetEntryAttribute(spool, entry, int32_t(rec.Attribute) & ~kSpoolBaseMarkPending);
    }
    ++spooled;
    base.SeekNext();
  }
  if (spool.IsOpen) spool.Close();
  LogEntry('>', "Scanning completed (" + std::to_string(spooled) + " articles spooled)");
}
