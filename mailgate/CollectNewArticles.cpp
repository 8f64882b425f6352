// The scan action: every message of the scan area that is not marked sent
// goes into the outgoing spool as an Internet message and is marked sent.
#include <memory>
#include <new>

#include "mailgate/FatalError.h"
#include "mailgate/MailActions.h"
#include "mailgate/MailExport.h"
#include "mailgate/MailOptions.h"
#include "mailgate/MailScan.h"
#include "mailgate/MailSpool.h"
#include "mailgate/MailText.h"
#include "mailgate/OutgoingSpool.h"
#include "mailgate/SmtpClient.h"
#include "msgbase/MessageAreas.h"
#include "platform/ExitHandlers.h"
#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"
#include "runtime/SystemLog.h"

namespace {

constexpr int32_t kScanLineLength = 78;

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
  return GetHeaderLine(text, "To:") == "To: " + HeaderText(base.GetToName()) &&
         GetHeaderLine(text, "Subject:") == "Subject: " + HeaderText(base.GetSubject());
}

bool SetEntryAttribute(tFile& F, int64_t entry, int32_t attribute) {
  sle32 value = attribute;
  F.Seek(entry + kSpoolAttributeOffset);
  return F.BlockWrite(&value, sizeof value) == int32_t(sizeof value) && F.IOResult() == 0;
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
  Text.clear();
  AppendHeaderBlock(header, Domain, Text);
  while (!Base.TextEnded()) {
    std::string line = Base.ReadLine(kScanLineLength);
    switch (ClassifyLine(line)) {
      case KludgeAction::Drop:
        continue;
      case KludgeAction::Visible:
        AppendLine(VisibleKludge(line), Text);
        break;
      case KludgeAction::Keep:
        AppendLine(line, Text);
        break;
    }
    if (Text.size() > kMessageTextLimit) return false;
  }
  return true;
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
