// Changing stored Hudson messages in place (the header after flags changed,
// deletion) and the per-board last-read numbers of lastread.bbs.
#include <algorithm>
#include <vector>

#include "msgbase/hudson/HudsonMessageBase.h"
#include "msgbase/BaseFiles.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"

namespace {

const char* const kReceivedMark = "* Received *";
const char* const kDeletedMark = "* Deleted *";

}  // namespace

// The header goes back over its record only while that record still holds
// the same message, so a cursor moved without reading (or a base packed
// meanwhile) does not overwrite another message.
void tHudsonMessageBase::RewriteHeader() {
  LastError = 0;
  if (!IsOpen() || State.Record < 0 || State.Header.MsgNum.Get() == 0 ||
      int32_t(State.Header.MsgNum.Get()) != State.Target) {
    LastError = kErrHudsonDamaged;
    return;
  }
  HudsonIndexRecord stored;
  tFile& I = File(kIndex);
  I.Seek(State.Record);
  int32_t got = 0;
  SharedRead(I, &stored, 1, got);
  GetFileError(&I);
  if (got != 1 || stored.MsgNum.Get() != State.Header.MsgNum.Get()) {
    LastError = kErrHudsonDamaged;
    return;
  }
  const bool deleted = IsDeleted();
  HudsonToIndexRecord receiver;
  receiver = deleted ? std::string(kDeletedMark) : IsReceived() ? std::string(kReceivedMark) : State.Header.WhoTo.Get();
  HudsonIndexRecord index;
  index.MsgNum = deleted ? kHudsonDeletedNumber : State.Header.MsgNum.Get();
  index.Board = State.Header.Board;
  struct Write {
    FileSlot Slot;
    const void* Bytes;
  };
  for (const Write& w : {Write{kHeader, &State.Header}, Write{kToIndex, &receiver}, Write{kIndex, &index}}) {
    tFile& F = File(w.Slot);
    F.Seek(State.Record);
    SharedWrite(F, w.Bytes, 1);
    int32_t error = GetFileError(&F);
    if (error != 0) {
      LastError = error;
      return;
    }
  }
}

void tHudsonMessageBase::DeleteMessage() {
  if (IsDeleted() || !LockBase()) return;
  HudsonInfoRecord saved = State.Info;
  const uint8_t board = State.Header.Board;
  SetBit(State.Header.MsgAttr, kHudsonMsgDeleted, true);
  RewriteHeader();
  if (LastError == 0) {
    HudsonInfoRecord& info = State.Info;
    if (info.TotalActive.Get() > 0) info.TotalActive = uint16_t(info.TotalActive.Get() - 1);
    if (board >= 1 && board <= kHudsonBoards && info.ActiveMsgs[board - 1].Get() > 0) {
      info.ActiveMsgs[board - 1] = uint16_t(info.ActiveMsgs[board - 1].Get() - 1);
    }
  } else {
    SetBit(State.Header.MsgAttr, kHudsonMsgDeleted, false);
    State.Info = saved;
  }
  UnlockBase();
}

int32_t tHudsonMessageBase::GetLastRead(int32_t userNum, uint32_t /*userCrc*/) {
  if (!BoardValid() || userNum < 0) return 0;
  tFile F;
  F.FileMode = kModeReadWriteShared;
  F.Assign(FileName("lastread.bbs"));
  if (!SharedOpen(F, kHudsonLastReadSize)) {
    GetFileError(&F);
    return 0;
  }
  le16 numbers[kHudsonBoards] = {};
  int32_t got = 0;
  if (F.FileSize() > userNum) {
    F.Seek(userNum);
    SharedRead(F, numbers, 1, got);
  }
  GetFileError(&F);
  CloseShared(F);
  return got == 1 ? numbers[State.Board - 1].Get() : 0;
}

void tHudsonMessageBase::SetLastRead(int32_t userNum, int32_t value, uint32_t /*userCrc*/) {
  if (!BoardValid() || userNum < 0) return;
  tFile F;
  F.FileMode = kModeReadWriteShared;
  F.Assign(FileName("lastread.bbs"));
  if (int32_t error = OpenSharedCreatingIfMissing(F, kHudsonLastReadSize); error != 0) {
    LastError = error;
    return;
  }
  // Extended with zero records up to the user's, then only this board's
  // number changes.
  le16 numbers[kHudsonBoards] = {};
  int64_t size = F.FileSize();
  for (F.Seek(size); size < userNum && GetFileError(&F) == 0; ++size) SharedWrite(F, numbers, 1);
  int32_t got = 0;
  if (size > userNum) {
    F.Seek(userNum);
    SharedRead(F, numbers, 1, got);
  }
  GetFileError(&F);
  numbers[State.Board - 1] = uint16_t(value);
  F.Seek(userNum);
  SharedWrite(F, numbers, 1);
  LastError = GetFileError(&F);
  CloseShared(F);
}
