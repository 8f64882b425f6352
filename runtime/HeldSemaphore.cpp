#include "runtime/HeldSemaphore.h"

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"

namespace {

// Rounds of looking again when the semaphore came or went between two steps
// (its holder ended, another copy made it); more means copies keep racing,
// and this one steps back.
constexpr int kClaimRounds = 8;

// The byte a holder keeps locked.
constexpr int64_t kLockByte = 0;

// A semaphore this copy may read but not write (made by a copy running under
// another user): whether its holder is alive. A stale one of that kind cannot
// be taken over.
bool HeldByOtherUser(const std::string& path) {
  OsFile reader;
  return reader.Open(path, kModeReadShared, OsFile::Disposition::OpenExisting, FilePrivacy::Private) == kErrNone &&
         reader.RangeLockedElsewhere(kLockByte, 1);
}

}  // namespace

SemaphoreClaim tHeldSemaphore::Hold(OsFile& file, SemaphoreClaim how) {
  File = std::move(file);
  return how;
}

SemaphoreClaim tHeldSemaphore::Claim(const std::string& name) {
  Release();
  Error = kErrNone;
  for (int round = 0; round < kClaimRounds; ++round) {
    // One left in another letter case (RUNMAIL.LCK from a DOS-style system)
    // is the one meant.
    const std::string path = ResolveNameCase(name);
    Path = path;
    OsFile file;
    // A semaphore that is there: held by a running copy, or left by a dead one.
    int rc = file.Open(path, kModeReadWriteShared, OsFile::Disposition::OpenExisting, FilePrivacy::Private);
    if (rc == kErrNone) {
      int lock = file.TryLockRange(kLockByte, 1);
      if (lock == kErrLockViolation || lock == kErrInvalidFunction) return SemaphoreClaim::HeldElsewhere;
      if (lock != kErrNone) {
        Error = lock;
        return SemaphoreClaim::Unusable;
      }
      if (!file.IsNamed(path)) continue;  // its holder removed it meanwhile
      return Hold(file, SemaphoreClaim::TakenOver);
    }
    if (rc == kErrAccessDenied && HeldByOtherUser(path)) return SemaphoreClaim::HeldElsewhere;
    if (rc != kErrFileNotFound) {  // a link, a directory, no access, no such directory
      Error = rc;
      return SemaphoreClaim::Unusable;
    }

    // None there: make one, locked before it has its name.
    rc = file.OpenUnnamed(ParentOf(path), kModeReadWriteShared);
    if (rc == kErrNone) {
      int lock = file.TryLockRange(kLockByte, 1);
      if (lock != kErrNone && lock != kErrInvalidFunction) {
        Error = lock;
        return SemaphoreClaim::Unusable;
      }
      rc = file.GiveName(path);
      if (rc == kErrNone) return Hold(file, SemaphoreClaim::Created);
      if (rc == kErrAccessDenied) continue;  // another copy named its own first
    }
    if (rc != kErrInvalidFunction) {
      Error = rc;
      return SemaphoreClaim::Unusable;
    }
    // A file system without unnamed files or links: create, then lock at
    // once. A copy that finds it in between takes it for a dead copy's and
    // holds it; this one then steps back.
    rc = file.Open(path, kModeReadWriteShared, OsFile::Disposition::CreateNew);
    if (rc == kErrAccessDenied && PathExists(path)) continue;
    if (rc != kErrNone) {
      Error = rc;
      return SemaphoreClaim::Unusable;
    }
    int lock = file.TryLockRange(kLockByte, 1);
    if (lock == kErrLockViolation) return SemaphoreClaim::HeldElsewhere;
    return Hold(file, SemaphoreClaim::Created);
  }
  return SemaphoreClaim::HeldElsewhere;
}

void tHeldSemaphore::Release() {
  if (!File.IsOpen()) return;
  // Removed while still locked: a copy that opened it just before finds
  // afterwards that its name has gone and looks again.
  if (File.IsNamed(Path)) RemoveFile(Path);
  File.Close();
}
