// Changing stored JAM messages in place: the fixed header after flags
// changed, and deletion. Both work under the base lock and only over a
// header that is really there.
#include <cstring>

#include "msgbase/jam/JamMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"

namespace {
// Whether a JAM message header starts at offset (so a damaged index record
// does not make us write over something else).
bool HeaderThere(tFile& F, int32_t offset) {
  uint8_t signature[4] = {};
  F.Seek(offset);
  int32_t got = 0;
  SharedRead(F, signature, 4, got);
  GetFileError(&F);
  return got == 4 && std::memcmp(signature, kJamSignature, 4) == 0;
}
}  // namespace

void tJamMessageBase::RewriteHeader() {
  LastError = 0;
  if (!LockBase()) {
    LastError = kErrBaseLocked;
    return;
  }
  JamIndexRecord index;
  if (std::memcmp(Header().Signature, kJamSignature, 4) != 0) {
    LastError = kErrJamDamaged;  // no header loaded for the cursor
  } else if (!LoadIndex(State.Cursor, index) || index.HdrOffset.Get() < 0) {
    if (LastError == 0) LastError = kErrReadNothing;
  } else if (index.HdrOffset.Get() != LoadedHeaderOffset) {
    // The buffer holds another message's header (the cursor moved since
    // ReadHeader); writing it here would overwrite the wrong message.
    LastError = kErrJamDamaged;
  } else if (!HeaderThere(*State.HeaderFile, index.HdrOffset.Get())) {
    LastError = kErrJamDamaged;
  } else {
    tFile& F = *State.HeaderFile;
    F.Seek(index.HdrOffset.Get());
    SharedWrite(F, &FixedHeader, int32_t(sizeof FixedHeader));
    LastError = GetFileError(&F);
  }
  UnlockBase();
}

void tJamMessageBase::DeleteMessage() {
  if (IsDeleted()) return;
  if (!LockBase()) return;
  JamIndexRecord index;
  if (LoadIndex(State.Cursor, index) && index.HdrOffset.Get() >= 0) {
    SetAttribute(kJamAttrDeleted, true);
    RewriteHeader();
    if (LastError == 0) {
      uint32_t active = State.BaseHeader.ActiveMsgs.Get();
      if (active > 0) State.BaseHeader.ActiveMsgs = active - 1;
      State.BaseHeader.ModCounter = State.BaseHeader.ModCounter.Get() + 1;
      JamIndexRecord gone;
      gone.ToCrc = kJamNoCrc;
      gone.HdrOffset = -1;
      // Only this record goes back: the rest of the loaded window may be
      // older than what other writers have stored meanwhile.
      int64_t slot = int64_t(State.Cursor) - int64_t(State.BaseHeader.BaseMsgNum.Get());
      tFile& F = *State.IndexFile;
      F.Seek(slot);
      SharedWrite(F, &gone, 1);
      LastError = GetFileError(&F);
      if (Cache.Index.Holds(slot)) {
        IndexBuffer[size_t(slot - Cache.Index.Start)] = gone;
      }
    } else {
      SetAttribute(kJamAttrDeleted, false);
    }
  }
  UnlockBase();
}
