// Composing a Hudson message and storing it at the end of the shared files,
// with the export lists that tell the mail processor about it.
//
// Under the lock the text blocks go first, then the header, the receiver and
// last the index record: a writer killed on the way leaves no index record,
// so no reader finds a message whose header or text is missing, and the next
// writer cuts the unfinished records off (RepairTail) before it appends.
#include <algorithm>
#include <cstring>
#include <vector>

#include "msgbase/hudson/HudsonMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/Dates.h"
#include "runtime/FileLayers.h"
#include "runtime/SystemLog.h"

namespace {
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr char kSoftReturn = char(141);
constexpr size_t kMaxText = size_t(kHudsonMaxBlocks) * kHudsonBlockText;
}  // namespace

void tHudsonMessageBase::NewMessage() {
  State.Header = HudsonMessageHeader{};
  State.Header.PostTime = "00:00";
  State.Header.PostDate = "00-00-00";
  State.Header.WhoTo = "* Blank *";
  State.Header.WhoFrom = "* Blank *";
  State.Header.Subject = "* Blank *";
  State.Text.clear();
  State.TextPosition = 0;
  State.TextEndsWithReturn = true;
  State.TextCutLogged = false;
  State.ExportPending = false;
  LineOpen = false;
}

void tHudsonMessageBase::SetDateText(const std::string& date) {
  std::string text = PadLeft(date, 8, '0');
  text[2] = '-';
  text[5] = '-';
  State.Header.PostDate = text;
}

void tHudsonMessageBase::SetTimeText(const std::string& time) {
  std::string text = PadLeft(time, 5, '0');
  text[2] = ':';
  State.Header.PostTime = text;
}

void tHudsonMessageBase::AddPointKludge(const char* keyword, uint16_t point) {
  if (State.MailType != kMailTypeNetmail || point == 0) return;
  AddKludgeLine(std::string("\x01") + keyword + " " + std::to_string(point));
}

void tHudsonMessageBase::SetDestAddress(const NetAddress& addr) {
  State.Header.DestZone = uint8_t(addr.Zone.Get());
  State.Header.DestNet = addr.Net.Get();
  State.Header.DestNode = addr.Node.Get();
  AddPointKludge("TOPT", addr.Point.Get());
}

void tHudsonMessageBase::SetOrigAddress(const NetAddress& addr) {
  State.Header.OrigZone = uint8_t(addr.Zone.Get());
  State.Header.OrigNet = addr.Net.Get();
  State.Header.OrigNode = addr.Node.Get();
  AddPointKludge("FMPT", addr.Point.Get());
}

void tHudsonMessageBase::GetOrigAddress(NetAddress& addr) {
  addr = NetAddress{};
  addr.Zone = State.Header.OrigZone;
  addr.Net = State.Header.OrigNet.Get();
  addr.Node = State.Header.OrigNode.Get();
}

void tHudsonMessageBase::GetDestAddress(NetAddress& addr) {
  addr = NetAddress{};
  addr.Zone = State.Header.DestZone;
  addr.Net = State.Header.DestNet.Get();
  addr.Node = State.Header.DestNode.Get();
}

void tHudsonMessageBase::AddChar(char c) {
  if (State.Text.size() >= kMaxText) {
    if (!State.TextCutLogged) {
      LogEntry('!', "Hudson message text cut to " + std::to_string(kMaxText) + " characters (" +
                        std::to_string(kHudsonMaxBlocks) + " blocks) in board " + std::to_string(State.Board));
      State.TextCutLogged = true;
    }
    return;
  }
  State.Text.push_back(c);
  if (c == kCarriageReturn) State.TextEndsWithReturn = true;
  else if (c != kLineFeed && c != kSoftReturn) State.TextEndsWithReturn = false;
}

int32_t tHudsonMessageBase::WriteMessage() {
  if (!IsOpen()) return kErrInvalidHandle;
  if (!BoardValid()) {
    LogEntry('!', "Hudson board " + std::to_string(State.Board) + " is outside 1 to 200: message not stored");
    return kErrHudsonBoard;
  }
  if (Records(kText) > kHudsonMaxTextBlocks) return kErrHudsonTextFull;
  if (!State.TextEndsWithReturn) AddChar(kCarriageReturn);

  HudsonMessageHeader header = State.Header;
  const size_t blockCount = (State.Text.size() + kHudsonBlockText - 1) / kHudsonBlockText;
  std::vector<HudsonTextBlock> blocks(blockCount);
  for (size_t i = 0; i < blockCount; ++i) {
    size_t length = std::min(State.Text.size() - i * kHudsonBlockText, size_t(kHudsonBlockText));
    blocks[i].Length = uint8_t(length);
    std::memcpy(blocks[i].Text, State.Text.data() + i * kHudsonBlockText, length);
  }
  header.NumBlocks = uint16_t(blockCount);
  uint8_t& attr = header.MsgAttr;
  switch (State.MailType) {
    case kMailTypeEchomail:
      SetBit(attr, kHudsonMsgNetPending | kHudsonMsgNetmail, false);
      if (State.ExportPending) SetBit(attr, kHudsonMsgEchoPending, true);
      break;
    case kMailTypeNetmail:
      SetBit(attr, kHudsonMsgEchoPending, false);
      SetBit(attr, kHudsonMsgNetmail, true);
      if (State.ExportPending) SetBit(attr, kHudsonMsgNetPending, true);
      break;
    default: SetBit(attr, kHudsonMsgNetPending | kHudsonMsgNetmail | kHudsonMsgEchoPending, false); break;
  }
  header.Board = uint8_t(State.Board);

  const bool took = !State.Locked;
  if (took && !LockBase()) return kErrBaseLocked;
  const HudsonInfoRecord saved = State.Info;
  int32_t error = 0;
  const int64_t startBlock = Records(kText);
  const int64_t record = Records(kIndex);
  if (State.Info.HighMsg.Get() >= kHudsonHighestNumber) {
    LogEntry('!', "Hudson message base in " + State.Directory + " has handed out every message number up to " +
                      std::to_string(kHudsonHighestNumber) + ": message not stored (renumber the base)");
    error = kErrHudsonNumbersUsed;
  } else if (startBlock + int64_t(blockCount) > 0xFFFF) {
    error = kErrHudsonTextFull;
  }

  if (error == 0) {
    HudsonInfoRecord& info = State.Info;
    info.HighMsg = uint16_t(info.HighMsg.Get() + 1);
    if (info.LowMsg.Get() == 0) info.LowMsg = info.HighMsg.Get();
    info.TotalActive = uint16_t(info.TotalActive.Get() + 1);
    info.ActiveMsgs[State.Board - 1] = uint16_t(info.ActiveMsgs[State.Board - 1].Get() + 1);
    header.MsgNum = info.HighMsg.Get();
    header.StartBlock = uint16_t(startBlock);
    if (header.MsgNum.Get() == kHudsonHighestSigned + 1) {
      LogEntry('!', "Hudson message base in " + State.Directory + " has passed message number " +
                        std::to_string(kHudsonHighestSigned) +
                        ": programs that read the numbers as signed fail from here on (renumber the base)");
    }

    auto writeAt = [&](FileSlot slot, int64_t at, const void* bytes, int32_t count) {
      if (error != 0 || count == 0) return;
      tFile& F = File(slot);
      F.Seek(at);
      SharedWrite(F, bytes, count);
      error = GetFileError(&F);
    };
    HudsonToIndexRecord receiver;
    receiver = header.WhoTo.Get();
    HudsonIndexRecord index;
    index.MsgNum = header.MsgNum.Get();
    index.Board = header.Board;
    writeAt(kText, startBlock, blocks.data(), int32_t(blocks.size()));
    writeAt(kHeader, record, &header, 1);
    writeAt(kToIndex, record, &receiver, 1);
    writeAt(kIndex, record, &index, 1);
  }
  if (error != 0) {
    State.Info = saved;  // nothing was stored: the counters stay as they were
  } else {
    if (State.ExportPending && State.MailType == kMailTypeEchomail) AnnounceExport("echomail.bbs", uint32_t(record));
    if (State.ExportPending && State.MailType == kMailTypeNetmail) AnnounceExport("netmail.bbs", uint32_t(record));
    State.Header = header;
    State.Record = int32_t(record);
    State.Target = header.MsgNum.Get();
    State.Found = true;
  }
  if (took && !UnlockBase() && error == 0) error = LastError != 0 ? LastError : kErrBaseLocked;
  return error;
}

// The export lists hold 16-bit record numbers, as every reader of them
// expects; a record beyond their reach is left out and said so.
void tHudsonMessageBase::AnnounceExport(const char* listName, uint32_t record) {
  if (record > 0xFFFF) {
    LogEntry('!', std::string("Hudson message record ") + std::to_string(record) + " in " + State.Directory +
                      " is beyond what " + listName + " can hold: not announced for export (renumber the base)");
    return;
  }
  tFile list;
  list.FileMode = kModeReadWriteShared;
  list.Assign(FileName(listName));
  if (!list.OpenOrCreate(1)) {
    list.IOResult();
    return;
  }
  uint8_t bytes[2];
  PutLE16(bytes, uint16_t(record));
  list.Seek(list.FileSize());
  list.BlockWrite(bytes, 2);
  list.IOResult();
}
