// Changing stored Squish messages (the header after flags changed, removal)
// and the last-read pointers of .sql.
//
// Both changes work under the lock on the message whose frame the header was
// read from, found again in the freshly loaded index by its frame offset: a
// limit removal by another writer may have moved it to another position.
#include <algorithm>
#include <vector>

#include "msgbase/BaseFiles.h"
#include "msgbase/squish/SquishMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"

namespace {

// Index position of the frame at offset that holds message number, or -1.
int32_t FindEntry(const std::vector<SquishIndexEntry>& index, uint32_t offset, uint32_t number) {
  for (size_t i = 0; i < index.size(); ++i) {
    if (index[i].FrameOffset.Get() == offset && (number == 0 || index[i].MsgNumber.Get() == number)) {
      return int32_t(i);
    }
  }
  return -1;
}

}  // namespace

void tSquishMessageBase::RewriteHeader() {
  LastError = 0;
  if (State.FrameOffset == 0) {
    LastError = kErrSquishDamaged;  // no header read for the cursor
    return;
  }
  const bool took = !State.Locked;
  if (took && !LockBase()) {
    LastError = kErrBaseLocked;
    return;
  }
  int32_t at = FindEntry(State.Index, State.FrameOffset, State.Message.MsgNumber.Get());
  SquishFrameHeader frame;
  if (at < 0 || !ReadFrameHeader(State.FrameOffset, frame) || frame.FrameType.Get() != kSquishFrameMessage) {
    if (LastError == 0) LastError = kErrSquishDamaged;
  } else {
    State.Cursor = at + 1;
    tFile& F = *State.DataFile;
    F.Seek(int64_t(State.FrameOffset) + State.FrameHeaderSize);
    SharedWrite(F, &State.Message, int32_t(sizeof State.Message));
    LastError = GetFileError(&F);
    // The index keeps the read mark of its hash in step with the header.
    SquishIndexEntry& entry = State.Index[size_t(at)];
    uint32_t hash = (entry.Hash.Get() & ~kSquishHashRead) | (SquishIndexHash(State.Message) & kSquishHashRead);
    if (LastError == 0 && hash != entry.Hash.Get()) {
      entry.Hash = hash;
      State.IndexDirtyFrom = std::min(State.IndexDirtyFrom, size_t(at));
    }
  }
  if (took) UnlockBase();
}

void tSquishMessageBase::DeleteMessage() {
  if (State.FrameOffset == 0) return;
  const bool took = !State.Locked;
  if (took && !LockBase()) return;
  int32_t at = FindEntry(State.Index, State.FrameOffset, State.Message.MsgNumber.Get());
  if (at >= 0) {
    State.Cursor = at + 1;
    LastError = RemoveAt(size_t(at));
  }
  if (took) UnlockBase();
}

int32_t tSquishMessageBase::GetLastRead(int32_t userNum, uint32_t /*userCrc*/) {
  if (userNum < 0) return 0;
  tFile F;
  F.FileMode = kModeReadWriteShared;
  F.Assign(FileName(".sql"));
  if (!SharedOpen(F, 4)) {
    GetFileError(&F);
    return 0;
  }
  uint8_t bytes[4] = {};
  int32_t got = 0;
  if (F.FileSize() > userNum) {
    F.Seek(userNum);
    SharedRead(F, bytes, 1, got);
  }
  GetFileError(&F);
  CloseShared(F);
  return got == 1 ? int32_t(GetLE32(bytes)) : 0;
}

void tSquishMessageBase::SetLastRead(int32_t userNum, int32_t value, uint32_t /*userCrc*/) {
  if (userNum < 0) return;
  tFile F;
  F.FileMode = kModeReadWriteShared;
  F.Assign(FileName(".sql"));
  if (int32_t error = OpenSharedCreatingIfMissing(F, 4); error != 0) {
    LastError = error;
    return;
  }
  int64_t size = F.FileSize();
  std::vector<uint8_t> zeros(4 * 1024, 0);
  for (F.Seek(size); size < userNum && GetFileError(&F) == 0;) {
    int32_t count = int32_t(std::min<int64_t>(userNum - size, 1024));
    SharedWrite(F, zeros.data(), count);
    size += count;
  }
  uint8_t bytes[4];
  PutLE32(bytes, uint32_t(value));
  F.Seek(userNum);
  SharedWrite(F, bytes, 1);
  LastError = GetFileError(&F);
  CloseShared(F);
}
