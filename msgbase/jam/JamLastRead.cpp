// Last-read pointers of a JAM base (.jlr), found by the user's name CRC.
#include <array>

#include "msgbase/BaseFiles.h"
#include "msgbase/jam/JamMessageBase.h"
#include "runtime/FileLayers.h"

namespace {

constexpr int32_t kLastReadBlock = 100;

// Record number of the first record of userCrc, or -1; records are read in
// blocks of 100.
int64_t FindLastRead(tFile& F, uint32_t userCrc, JamLastReadRecord& found) {
  std::array<JamLastReadRecord, kLastReadBlock> block;
  int64_t first = 0;
  F.Seek(0);
  for (;;) {
    int32_t got = 0;
    SharedRead(F, block.data(), kLastReadBlock, got);
    GetFileError(&F);
    if (got <= 0) return -1;
    for (int32_t i = 0; i < got; ++i) {
      if (block[size_t(i)].UserCrc.Get() == userCrc) {
        found = block[size_t(i)];
        return first + i;
      }
    }
    first += got;
    if (got < kLastReadBlock) return -1;
  }
}

}  // namespace

int32_t tJamMessageBase::GetLastRead(int32_t /*userNum*/, uint32_t userCrc) {
  tFile F;
  F.FileMode = kModeReadWriteShared;
  F.Assign(FileName(".jlr"));
  if (!SharedOpen(F, int32_t(sizeof(JamLastReadRecord)))) {
    GetFileError(&F);
    return 0;
  }
  JamLastReadRecord rec;
  int64_t at = FindLastRead(F, userCrc, rec);
  CloseShared(F);
  return at < 0 ? 0 : int32_t(rec.HighReadMsg.Get());
}

void tJamMessageBase::SetLastRead(int32_t userNum, int32_t value, uint32_t userCrc) {
  tFile F;
  F.FileMode = kModeReadWriteShared;
  F.Assign(FileName(".jlr"));
  // A base made by a program that writes no .jlr gets one now.
  if (int32_t error = OpenSharedCreatingIfMissing(F, int32_t(sizeof(JamLastReadRecord))); error != 0) {
    LastError = error;
    return;
  }
  JamLastReadRecord rec;
  int64_t at = FindLastRead(F, userCrc, rec);
  if (at < 0) {
    rec.UserCrc = userCrc;
    rec.UserId = uint32_t(userNum);
    at = F.FileSize();
  }
  rec.LastReadMsg = uint32_t(value);
  rec.HighReadMsg = uint32_t(value);
  F.Seek(at);
  SharedWrite(F, &rec, 1);
  LastError = GetFileError(&F);
  CloseShared(F);
}
