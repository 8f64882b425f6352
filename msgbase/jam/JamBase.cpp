// JAM base lifecycle: opening and closing the files, the base header and the
// nested write lock on byte 0 of .jhr.
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "msgbase/jam/JamMessageBase.h"
#include "platform/BaseFileCalls.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "runtime/CachedFile.h"
#include "runtime/FileLayers.h"

namespace {
constexpr size_t kMaxJamBasePath = 124;
}

tJamMessageBase::tJamMessageBase() = default;

tJamMessageBase::~tJamMessageBase() { Destroy(); }

void tJamMessageBase::Destroy() {
  // An object dropped while holding the lock must not keep other writers out.
  if (State.LockCount > 0 && State.HeaderFile && State.HeaderFile->IsOpen) {
    UnlockRegion(*State.HeaderFile, 0, 1);
  }
  State.LockCount = 0;
  DiscardSpillFile();
  ReleaseFiles();
}

void tJamMessageBase::SetBasePath(const std::string& path) {
  State.BasePath = path.substr(0, kMaxJamBasePath);
}

void tJamMessageBase::ReleaseFiles() {
  for (auto* file : {&State.HeaderFile, &State.TextFile, &State.IndexFile}) {
    if (*file) CloseShared(**file);
    file->reset();
  }
  Cache.Forget();  // the next files are measured and read afresh
}

int32_t tJamMessageBase::ReadBaseHeader() {
  tFile& F = *State.HeaderFile;
  F.Seek(0);
  int32_t numRead = 0;
  JamBaseHeader loaded{};
  SharedRead(F, &loaded, int32_t(sizeof loaded), numRead);
  int32_t error = GetFileError(&F);
  if (error != 0) return error;
  if (numRead != int32_t(sizeof loaded) || std::memcmp(loaded.Signature, kJamSignature, 4) != 0) {
    return kErrJamDamaged;
  }
  // Message numbers are 32-bit signed; a base that starts beyond half of
  // their range cannot be numbered and is taken as damaged.
  if (loaded.BaseMsgNum.Get() > uint32_t(INT32_MAX / 2)) return kErrJamDamaged;
  State.BaseHeader = loaded;
  return 0;
}

int32_t tJamMessageBase::WriteBaseHeader() {
  tFile& F = *State.HeaderFile;
  F.Seek(0);
  SharedWrite(F, &State.BaseHeader, int32_t(sizeof State.BaseHeader));
  return GetFileError(&F);
}

int32_t tJamMessageBase::OpenBase() {
  ReleaseFiles();
  // The directory as it was before the files are opened: a replacement from
  // now on changes it (see HeldFilesStillNamed).
  HeldDirectoryKnown = StampOf(ParentOf(FileName(".jhr")), HeldDirectory);
  State.LockCount = 0;
  State.HeaderFile = std::make_unique<tFile>();
  State.TextFile = std::make_unique<tFile>();
  State.IndexFile = std::make_unique<tFile>();
  State.HeaderFile->FileMode = kModeReadWriteShared;
  State.TextFile->FileMode = kModeReadWriteShared;
  State.IndexFile->FileMode = kModeReadWriteShared;
  State.HeaderFile->Assign(FileName(".jhr"));
  State.TextFile->Assign(FileName(".jdt"));
  State.IndexFile->Assign(FileName(".jdx"));

  if (!SharedOpen(*State.HeaderFile, 1)) {
    GetFileError(State.HeaderFile.get());
    ReleaseFiles();
    return 1;
  }
  int32_t error = ReadBaseHeader();
  if (error == 0 && !SharedOpen(*State.TextFile, 1)) error = GetFileError(State.TextFile.get());
  if (error == 0 && !SharedOpen(*State.IndexFile, int32_t(sizeof(JamIndexRecord)))) {
    error = GetFileError(State.IndexFile.get());
  }
  Cache.Forget();
  if (error == 0) RememberHeldFiles();
  if (error != 0) ReleaseFiles();
  return error;
}

void tJamMessageBase::RememberHeldFiles() {
  size_t i = 0;
  for (tFile* file : {State.HeaderFile.get(), State.TextFile.get(), State.IndexFile.get()}) {
    struct stat st {};
    HeldFiles[i++] = file && ::fstat(file->Handle(), &st) == 0 ? FileIdentity{st.st_dev, st.st_ino} : FileIdentity{};
  }
}

bool tJamMessageBase::HeldFilesStillNamed() {
  // Replacing a file (rename, delete and create) changes its directory; while
  // the directory stays as it was at the open, the files are the ones held.
  FileStamp dir;
  const std::string dirName = ParentOf(State.HeaderFile->FileName);
  bool haveDir = StampOf(dirName, dir);
  if (HeldDirectoryKnown && haveDir && dir == HeldDirectory) return true;
  if (!haveDir) dir = FileStamp{};
  size_t i = 0;
  for (tFile* file : {State.HeaderFile.get(), State.TextFile.get(), State.IndexFile.get()}) {
    const FileIdentity& held = HeldFiles[i++];
    if (!file) return false;
    struct stat st {};
    if (::lstat(file->FileName.c_str(), &st) != 0 && ::lstat(ResolveNameCase(file->FileName).c_str(), &st) != 0)
      return false;
    if (st.st_dev != held.Device || st.st_ino != held.Inode) return false;
  }
  // Still ours; the directory changed for another file. Its stamp was taken
  // before the files were looked at, so a replacement since shows next time.
  HeldDirectory = dir;
  HeldDirectoryKnown = dir.Size >= 0;
  return true;
}

int32_t tJamMessageBase::CloseBase() {
  if (State.LockCount > 0 && State.HeaderFile && State.HeaderFile->IsOpen) {
    UnlockRegion(*State.HeaderFile, 0, 1);
  }
  State.LockCount = 0;
  ReleaseFiles();
  return 0;
}

bool tJamMessageBase::BaseExists() {
  // The name as written is the usual case and costs one stat(); the search
  // without regard to letter case only runs when it is not there.
  struct stat st {};
  if (::stat(FileName(".jhr").c_str(), &st) == 0) return S_ISREG(st.st_mode);
  return FileExist(FileName(".jhr"));
}

int32_t tJamMessageBase::SyncToDisk() {
  int32_t error = 0;
  for (const char* extension : {".jdt", ".jhr", ".jdx"}) {
    int32_t e = SyncFileByName(FileName(extension));
    if (error == 0) error = e;
  }
  return error;
}

bool tJamMessageBase::LockBase() {
  if (!State.HeaderFile || !State.HeaderFile->IsOpen) return false;
  if (State.LockCount == 0) {
    // A base open for a while (a reader, or a toss posting one message after
    // another) may have been rebuilt by another program since: its files
    // replaced by new ones. Writes into the old ones would be lost, so the
    // new ones are opened; checked under the lock, which a rebuilder holds
    // while it replaces them.
    for (int attempt = 0;; ++attempt) {
      if (LockRegion(*State.HeaderFile, 0, 1, LockWait) != 0) return false;
      if (attempt == 2 || HeldFilesStillNamed()) break;
      UnlockRegion(*State.HeaderFile, 0, 1);
      if (OpenBase() != 0) return false;
    }
    int32_t error = ReadBaseHeader();
    if (error != 0) {
      UnlockRegion(*State.HeaderFile, 0, 1);
      return false;
    }
    CountVerified = false;
    Cache.Forget();  // what is read under the lock is read anew
    TakeSizes();
    RepairActiveCount();
  }
  ++State.LockCount;
  return true;
}

bool tJamMessageBase::UnlockBase() {
  if (State.LockCount <= 0 || !State.HeaderFile || !State.HeaderFile->IsOpen) return true;
  if (--State.LockCount > 0) return true;
  Cache.Forget();  // read under the lock, perhaps before this holder's own writes
  // The header goes back while the lock is still held, so no other writer
  // can slip in between and have its counts overwritten.
  int32_t error = WriteBaseHeader();
  if (error == 0 && CountVerified) RememberChecked();
  int unlockError = UnlockRegion(*State.HeaderFile, 0, 1);
  return error == 0 && unlockError == 0;
}
