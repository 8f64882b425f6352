// Reading one board of a Hudson base: the cursor over windows of msgidx.bbs,
// the current header and text, and the search of msgtoidx.bbs for messages
// addressed to a user.
//
// Numbers and block counts come from files other programs write: a header
// that does not carry the number of its index record is reported instead of
// shown, a text never takes more than 64 blocks, and a text that ends early
// is delivered as far as it is there.
#include <algorithm>

#include "msgbase/hudson/HudsonMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"

namespace {
// The number under the cursor once a forward search ran past the last
// message: SeekPrevious then finds the board's last message.
constexpr int32_t kPastEnd = 0x10000;
}  // namespace

bool tHudsonMessageBase::IndexAt(int32_t record, HudsonIndexRecord& rec) {
  if (record < 0 || !IsOpen()) return false;
  if (record < State.WindowStart || record >= State.WindowStart + int32_t(State.Window.size())) {
    State.WindowStart = record - record % kHudsonIndexWindow;
    State.Window.assign(size_t(kHudsonIndexWindow), HudsonIndexRecord{});
    tFile& F = File(kIndex);
    F.Seek(State.WindowStart);
    int32_t got = 0;
    SharedRead(F, State.Window.data(), kHudsonIndexWindow, got);
    int32_t error = GetFileError(&F);
    if (error != 0 && error != kErrReadNothing) LastError = error;
    State.Window.resize(size_t(std::clamp(got, int32_t(0), kHudsonIndexWindow)));
    if (record >= State.WindowStart + int32_t(State.Window.size())) return false;
  }
  rec = State.Window[size_t(record - State.WindowStart)];
  return true;
}

void tHudsonMessageBase::SeekFrom(int32_t msgNum) {
  State.Window.clear();
  State.WindowStart = 0;
  State.Record = -1;
  State.Target = std::max(msgNum - 1, int32_t(0));
  SeekNext();
}

// The cursor goes to the index record of that number of this board; Found is
// false when there is none. The header is not read.
void tHudsonMessageBase::SetPosition(int32_t msgNum) {
  SeekFrom(msgNum);
  if (State.Found && State.Target != msgNum) State.Found = false;
}

void tHudsonMessageBase::SeekNext() {
  State.Found = false;
  if (!BoardValid()) return;
  HudsonIndexRecord rec;
  int32_t record = std::max(State.Record + 1, int32_t(0));
  for (; IndexAt(record, rec); ++record) {
    uint16_t number = rec.MsgNum.Get();
    if (number != kHudsonDeletedNumber && rec.Board == State.Board && number > State.Target) {
      State.Record = record;
      State.Target = number;
      State.Found = true;
      return;
    }
  }
  State.Record = record;
  State.Target = kPastEnd;
}

void tHudsonMessageBase::SeekPrevious() {
  State.Found = false;
  if (!BoardValid() || !IsOpen()) return;
  HudsonIndexRecord rec;
  int32_t record = int32_t(std::min<int64_t>(State.Record, Records(kIndex))) - 1;
  for (; record >= 0 && IndexAt(record, rec); --record) {
    uint16_t number = rec.MsgNum.Get();
    if (number != kHudsonDeletedNumber && rec.Board == State.Board && number < State.Target) {
      State.Record = record;
      State.Target = number;
      State.Found = true;
      return;
    }
  }
  State.Record = -1;
  State.Target = 0;
}

void tHudsonMessageBase::ReadHeader() {
  LastError = 0;
  LineOpen = false;
  State.Header = HudsonMessageHeader{};
  State.Text.clear();
  State.TextPosition = 0;
  if (!State.Found || !IsOpen()) return;
  tFile& F = File(kHeader);
  F.Seek(State.Record);
  HudsonMessageHeader header{};
  int32_t got = 0;
  SharedRead(F, &header, 1, got);
  int32_t error = GetFileError(&F);
  if (got != 1) {
    LastError = error != 0 ? error : kErrReadNothing;
    return;
  }
  if (int32_t(header.MsgNum.Get()) != State.Target) {
    LastError = kErrHudsonDamaged;
    return;
  }
  State.Header = header;
}

void tHudsonMessageBase::StartText() {
  LineOpen = false;
  State.Text.clear();
  State.TextPosition = 0;
  if (!IsOpen()) return;
  const int32_t count = std::min<int32_t>(State.Header.NumBlocks.Get(), kHudsonMaxBlocks);
  if (count == 0) return;
  const int64_t start = State.Header.StartBlock.Get();
  if (start >= Records(kText)) {
    LastError = kErrHudsonTextSeek;
    return;
  }
  std::vector<HudsonTextBlock> blocks(static_cast<size_t>(count));
  tFile& F = File(kText);
  F.Seek(start);
  int32_t got = 0;
  SharedRead(F, blocks.data(), count, got);
  GetFileError(&F);
  if (got < count) LastError = kErrHudsonShortText;
  for (int32_t i = 0; i < std::max(got, int32_t(0)); ++i) {
    const HudsonTextBlock& block = blocks[size_t(i)];
    State.Text.append(block.Text, std::min<size_t>(block.Length, sizeof block.Text));
  }
}

char tHudsonMessageBase::NextTextChar() {
  if (TextEnded()) return '\0';
  return State.Text[size_t(State.TextPosition++)];
}

void tHudsonMessageBase::FindToUserFirst(const std::string& name, const std::string& handle) {
  State.SearchName = UpperCase437(name.substr(0, kMaxSearchName));
  State.SearchHandle = UpperCase437(handle.substr(0, kMaxSearchName));
  State.Record = -1;
  State.Found = false;
  FindToUserNext();
}

// msgtoidx.bbs is read in windows of 100 receivers; a match is accepted once
// its header says it belongs to this board and is neither received nor
// deleted.
void tHudsonMessageBase::FindToUserNext() {
  State.Found = false;
  if (!IsOpen() || !BoardValid()) return;
  const std::string& name = State.SearchName;
  const std::string& handle = State.SearchHandle;
  std::vector<HudsonToIndexRecord> window(static_cast<size_t>(kHudsonSearchWindow));
  int32_t record = std::max(State.Record + 1, int32_t(0));
  for (;;) {
    tFile& F = File(kToIndex);
    F.Seek(record);
    int32_t got = 0;
    SharedRead(F, window.data(), kHudsonSearchWindow, got);
    int32_t error = GetFileError(&F);
    if (error != 0 && error != kErrReadNothing) {
      LastError = kErrHudsonToIndex;
      return;
    }
    if (got <= 0) break;
    for (int32_t i = 0; i < got; ++i) {
      std::string receiver = UpperCase437(window[size_t(i)].Get());
      if (!((!name.empty() && receiver == name) || (!handle.empty() && receiver == handle))) continue;
      tFile& H = File(kHeader);
      H.Seek(record + i);
      HudsonMessageHeader header{};
      int32_t read = 0;
      SharedRead(H, &header, 1, read);
      GetFileError(&H);
      if (read != 1 || header.Board != State.Board) continue;
      if ((header.MsgAttr & (kHudsonMsgReceived | kHudsonMsgDeleted)) != 0) continue;
      State.Record = record + i;
      State.Target = header.MsgNum.Get();
      State.Header = header;
      State.Found = true;
      return;
    }
    record += got;
  }
  State.Record = record;
  State.Target = kPastEnd;
}
