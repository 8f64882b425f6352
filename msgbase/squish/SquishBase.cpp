// Squish base lifecycle: the base path, opening, creating and closing the
// files, the base header and the write lock on byte 0 of .sqd. The files are
// created with lower-case extensions, as the Squish tools on this system
// open them, and opened in whichever letter case exists.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>

#include <sys/stat.h>

#include "msgbase/BaseFiles.h"
#include "msgbase/squish/SquishMessageBase.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "runtime/Config.h"
#include "runtime/FileLayers.h"
#include "runtime/SystemLog.h"

tSquishMessageBase::tSquishMessageBase() = default;

tSquishMessageBase::~tSquishMessageBase() { Destroy(); }

void tSquishMessageBase::Destroy() {
  // An object dropped while holding the lock must not keep other writers out.
  if (State.Locked && State.DataFile && State.DataFile->IsOpen) UnlockRegion(*State.DataFile, 0, 1);
  State.Locked = false;
  ReleaseFiles();
}

int32_t tSquishMessageBase::SyncToDisk() { return SyncFileSystemOf(ParentOf(State.BasePath)); }

void tSquishMessageBase::SetBasePath(const std::string& path) {
  std::string full = path;
  if (full.empty() || (full[0] != '/' && full[0] != '\\')) full = AddSeparator(CurrentDirectory()) + full;
  // The extension is cut off, but only in the last component: a directory
  // such as "bbs.d" is part of the path.
  size_t lastSeparator = full.find_last_of("/\\");
  size_t dot = full.find('.', lastSeparator == std::string::npos ? 0 : lastSeparator + 1);
  if (dot != std::string::npos) full.resize(dot);
  State.BasePath = full;
}

std::string tSquishMessageBase::FileName(const char* extension) const {
  return ResolveNameCase(State.BasePath + extension);
}

void tSquishMessageBase::ReleaseFiles() {
  State.IndexKnown = false;
  for (auto* file : {&State.DataFile, &State.IndexFile}) {
    if (*file) CloseShared(**file);
    file->reset();
  }
}

namespace {

// The base header as earlier builds of the suite wrote it: readable by no
// other Squish program, and not by this one either (its fields stand 4 bytes
// further on). It is refused, and said so once per base and run.
bool IsOldLayout(const uint8_t* header) {
  return GetLE16(header + kSquishOldLayoutZeroAt) == 0 &&
         GetLE32(header + kSquishOldLayoutFrameSizeAt) == kSquishOldLayoutFrameSize;
}

void ReportOldLayout(const std::string& path) {
  static std::mutex guard;  // the news server opens bases from several sessions at once
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> hold(guard);
    if (!reported.insert(path).second) return;
  }
  LogEntry('!', "Squish base " + path + " is in the layout of earlier versions of this program, which no "
                "other Squish program reads; it is not opened. Move it aside: a new base is created in its place");
}

}  // namespace

int32_t tSquishMessageBase::ReadBaseHeader() {
  tFile& F = *State.DataFile;
  SquishBaseHeader loaded{};
  int32_t got = 0;
  F.Seek(0);
  SharedRead(F, &loaded, int32_t(sizeof loaded), got);
  int32_t error = GetFileError(&F);
  if (error != 0 && error != kErrReadNothing) return error;
  // A header shorter than the shortest Squish header, or longer than any,
  // is not one; nor is a frame header size no frame header has.
  if (got < kSquishCreatedHeaderLength) return kErrSquishHeaderLength;
  if (IsOldLayout(reinterpret_cast<const uint8_t*>(&loaded))) {
    ReportOldLayout(State.BasePath);
    return kErrSquishOldLayout;
  }
  int32_t length = loaded.Length.Get();
  int32_t frameHeaderSize = loaded.FrameHeaderSize.Get();
  if (length < kSquishCreatedHeaderLength || length >= kSquishMaxHeaderLength ||
      frameHeaderSize < kSquishFrameHeaderSize || frameHeaderSize > kSquishMaxFrameHeaderSize) {
    return kErrSquishHeaderLength;
  }
  loaded.BaseName[sizeof loaded.BaseName - 1] = '\0';
  State.Header = loaded;
  State.HeaderLength = length;
  State.FrameHeaderSize = frameHeaderSize;
  return 0;
}

int32_t tSquishMessageBase::WriteBaseHeader() {
  tFile& F = *State.DataFile;
  F.Seek(0);
  // Never more than the header's own length: the first frame may follow it.
  SharedWrite(F, &State.Header, std::min<int32_t>(State.HeaderLength, int32_t(sizeof State.Header)));
  return GetFileError(&F);
}

int32_t tSquishMessageBase::OpenBase() {
  ReleaseFiles();
  State.Locked = false;
  State.DataFile = std::make_unique<tFile>();
  State.IndexFile = std::make_unique<tFile>();
  State.DataFile->FileMode = kModeReadWriteShared;
  State.IndexFile->FileMode = kModeReadWriteShared;
  State.IndexFile->Assign(FileName(".sqi"));
  State.DataFile->Assign(FileName(".sqd"));
  if (!SharedOpen(*State.IndexFile, int32_t(sizeof(SquishIndexEntry)))) {
    GetFileError(State.IndexFile.get());
    ReleaseFiles();
    return kErrSquishNoIndex;
  }
  int32_t error = 0;
  if (!SharedOpen(*State.DataFile, 1)) error = GetFileError(State.DataFile.get());
  if (error == 0) error = Reload();
  if (error != 0) ReleaseFiles();
  return error;
}

int32_t tSquishMessageBase::CloseBase() {
  if (State.Locked && State.DataFile && State.DataFile->IsOpen) UnlockRegion(*State.DataFile, 0, 1);
  State.Locked = false;
  ReleaseFiles();
  return 0;
}

bool tSquishMessageBase::BaseExists() { return FileExist(FileName(".sqd")); }

int32_t tSquishMessageBase::CreateBase(int32_t maxMsgs, int32_t keepDays) {
  if (State.DataFile && State.DataFile->IsOpen) return kErrSquishCreateOpen;
  const std::string& path = State.BasePath;
  CreateBaseDirectories(path);
  SquishBaseHeader header{};
  header.Length = uint16_t(kSquishCreatedHeaderLength);
  header.FrameHeaderSize = uint16_t(kSquishFrameHeaderSize);
  header.Uid = 1;
  std::strncpy(header.BaseName, path.c_str(), kSquishMaxBaseName);
  header.MaxMsg = uint32_t(std::max(maxMsgs, int32_t(0)));
  header.KeepDays = uint16_t(std::clamp(keepDays, int32_t(0), int32_t(UINT16_MAX)));
  header.EndFrame = uint32_t(kSquishCreatedHeaderLength);

  // Existing files are never replaced, and .sqd (whose existence makes the
  // base exist) appears in one step with its header in it, after the others.
  int error = 0;
  for (const char* extension : {".sqi", ".sql"}) {
    int e = CreateEmptyFileIfMissing(FileName(extension));
    if (error == 0) error = e;
  }
  int e = CreateFileWithContent(FileName(".sqd"), &header, sizeof header);
  return error != 0 ? error : e;
}

// Reloads the base header and the index from disk (not while locked: then
// the copies in memory are the newer ones). The index is read only when
// someone may have changed it since it was last read or written here.
int32_t tSquishMessageBase::Reload() {
  if (!IsOpen()) return kErrSquishNoIndex;
  int32_t error = ReadBaseHeader();
  if (error == 0 && !IndexUnchanged()) error = LoadIndex();
  if (error != 0) State.IndexKnown = false;
  return error;
}

bool tSquishMessageBase::LockBase() {
  if (!IsOpen()) return false;
  if (State.Locked) return true;
  if (LockRegion(*State.DataFile, 0, 1, LockWait) != 0) return false;
  if (Reload() != 0) {
    UnlockRegion(*State.DataFile, 0, 1);
    return false;
  }
  RepairHeaderFromIndex();
  State.Locked = true;
  State.FreeListLoaded = false;
  return true;
}

bool tSquishMessageBase::UnlockBase() {
  if (!State.Locked || !IsOpen()) return true;
  // Index first, then the header, both while the lock is still held.
  int32_t error = WriteIndex();
  if (error == 0) error = WriteBaseHeader();
  if (error == 0) RememberIndex();
  else State.IndexKnown = false;
  int unlockError = UnlockRegion(*State.DataFile, 0, 1);
  State.Locked = false;
  if (error == 0) error = unlockError;
  if (error != 0) LastError = error;
  return error == 0;
}

int32_t tSquishMessageBase::GetActiveCount() {
  if (!State.DataFile || !State.DataFile->IsOpen) return 0;
  if (State.Locked) return int32_t(State.Header.NumMsg.Get());
  uint8_t count[4] = {};
  tFile& F = *State.DataFile;
  F.Seek(offsetof(SquishBaseHeader, NumMsg));
  int32_t got = 0;
  SharedRead(F, count, 4, got);
  GetFileError(&F);
  return got == 4 ? int32_t(GetLE32(count) & 0x7FFFFFFF) : 0;
}
