// Hudson base lifecycle: board and directory, the set of five files,
// creating what is missing, the counters of msginfo.bbs and the write lock
// on its bytes 406 and 407, with the repair of a tail that a crashed writer
// left.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "msgbase/hudson/HudsonMessageBase.h"
#include "msgbase/BaseFiles.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "platform/OsFile.h"
#include "platform/TruncateFile.h"
#include "runtime/FileLayers.h"
#include "runtime/PathSeparator.h"

namespace {

struct HudsonFile {
  const char* Name;
  int32_t RecordSize;
};
constexpr HudsonFile kFiles[] = {
    {"msginfo.bbs", int32_t(sizeof(HudsonInfoRecord))},
    {"msgidx.bbs", int32_t(sizeof(HudsonIndexRecord))},
    {"msgtoidx.bbs", int32_t(sizeof(HudsonToIndexRecord))},
    {"msghdr.bbs", int32_t(sizeof(HudsonMessageHeader))},
    {"msgtxt.bbs", int32_t(sizeof(HudsonTextBlock))},
};

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int32_t Truncate(tFile& F, int64_t records) {
  return TruncateFile(F.Os, records * F.RecordSize);
}

}  // namespace

tHudsonMessageBase::tHudsonMessageBase() = default;

tHudsonMessageBase::~tHudsonMessageBase() { Destroy(); }

void tHudsonMessageBase::Destroy() {
  if (State.Locked && State.Files[kInfo]) UnlockRegion(File(kInfo), kHudsonLockOffset, kHudsonLockLength);
  State.Locked = false;
  ReleaseFiles();
}

void tHudsonMessageBase::SetBasePath(const std::string& path) {
  // Three digits of board number, then the directory.
  std::string digits = path.substr(0, 3);
  State.Board = 0;
  if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    State.Board = std::stoi(digits);
  }
  State.Directory = AddSeparator(path.size() > 3 ? path.substr(3) : std::string());
}

int32_t tHudsonMessageBase::SyncToDisk() { return SyncFileSystemOf(State.Directory); }

std::string tHudsonMessageBase::FileName(const char* name) const { return ResolveNameCase(State.Directory + name); }

int tHudsonMessageBase::FileSetState() {
  int present = 0;
  for (const HudsonFile& f : kFiles) present += FileExist(FileName(f.Name)) ? 1 : 0;
  if (present == kFileCount) return 0;
  return present == 0 ? 1 : 2;
}

bool tHudsonMessageBase::BaseExists() { return FileSetState() != 1; }

// A set that a killed CreateBase left: msginfo.bbs missing or as created,
// and every data file there empty. It holds no message, so completing it
// loses nothing; a set with data in it is left alone.
bool tHudsonMessageBase::CreationInterrupted() {
  for (size_t i = 1; i < kFileCount; ++i) {
    const std::string name = FileName(kFiles[i].Name);
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && st.st_size != 0) return false;
  }
  const std::string info = FileName(kFiles[kInfo].Name);
  struct stat st {};
  if (::stat(info.c_str(), &st) != 0) return errno == ENOENT;
  HudsonInfoRecord created{};
  created.LowMsg = 1;
  return st.st_size == int64_t(sizeof created) && ReadWholeFile(info) == std::string(reinterpret_cast<const char*>(&created), sizeof created);
}

// Temporary files "msginfo.bbs.XXXXXX" of a creation killed before it
// linked the record into place.
void tHudsonMessageBase::RemoveCreationLeftovers() {
  const std::string info = FileName(kFiles[kInfo].Name);
  const std::string dir = State.Directory.empty() ? std::string(".") : State.Directory;
  const std::string prefix = std::filesystem::path(info).filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string n = entry.path().filename().string();
    if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0 && entry.is_regular_file(ec))
      ::unlink(entry.path().c_str());
  }
}

void tHudsonMessageBase::ReleaseFiles() {
  for (auto& file : State.Files) {
    if (file) CloseShared(*file);
    file.reset();
  }
}

int32_t tHudsonMessageBase::CreateBase(int32_t /*maxMsgs*/, int32_t /*keepDays*/) {
  if (!State.Directory.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(State.Directory, ignored);
  }
  // Only what is missing is made: the files are shared by every board and
  // every node, and another program may have filled them a moment ago.
  int error = 0;
  for (size_t i = 1; i < kFileCount; ++i) {
    int e = CreateEmptyFileIfMissing(FileName(kFiles[i].Name));
    if (error == 0) error = e;
  }
  HudsonInfoRecord info{};
  info.LowMsg = 1;
  int e = CreateFileWithContent(FileName(kFiles[kInfo].Name), &info, sizeof info);
  return error != 0 ? error : e;
}

int32_t tHudsonMessageBase::OpenBase() {
  ReleaseFiles();
  State.Locked = false;
  int set = FileSetState();
  if (set == 2 && CreationInterrupted()) set = 1;
  if (set == 1) {
    RemoveCreationLeftovers();
    CreateBase(100, 100);
  }
  else if (set == 2) return kErrHudsonFileSet;
  int32_t error = 0;
  for (size_t i = 0; i < kFileCount && error == 0; ++i) {
    auto file = std::make_unique<tFile>();
    file->FileMode = kModeReadWriteShared;
    file->Assign(FileName(kFiles[i].Name));
    if (!SharedOpen(*file, kFiles[i].RecordSize)) error = GetFileError(file.get());
    State.Files[i] = std::move(file);
  }
  if (error == 0) error = ReadInfo();
  if (error != 0) ReleaseFiles();
  return error;
}

int32_t tHudsonMessageBase::CloseBase() {
  if (State.Locked && State.Files[kInfo]) UnlockRegion(File(kInfo), kHudsonLockOffset, kHudsonLockLength);
  State.Locked = false;
  ReleaseFiles();
  return 0;
}

int32_t tHudsonMessageBase::ReadInfo() {
  tFile& F = File(kInfo);
  F.Seek(0);
  HudsonInfoRecord info{};
  int32_t got = 0;
  SharedRead(F, &info, 1, got);
  int32_t error = GetFileError(&F);
  if (got != 1) return kErrHudsonInfo;
  if (error != 0 && error != kErrReadNothing) return error;
  State.Info = info;
  return 0;
}

int32_t tHudsonMessageBase::WriteInfo() {
  tFile& F = File(kInfo);
  F.Seek(0);
  SharedWrite(F, &State.Info, 1);
  return GetFileError(&F);
}

int64_t tHudsonMessageBase::Records(FileSlot slot) {
  int64_t count = File(slot).FileSize();
  GetFileError(&File(slot));
  return std::max<int64_t>(count, 0);
}

// A writer killed half way left records behind the last whole message: the
// index record is written last, so msgidx.bbs counts the messages there
// are, and longer header and receiver files are cut back to it.
int32_t tHudsonMessageBase::RepairTail() {
  const int64_t messages = Records(kIndex);
  int32_t error = 0;
  for (FileSlot slot : {kIndex, kToIndex, kHeader}) {
    tFile& F = File(slot);
    int64_t records = Records(slot);
    struct stat st {};
    if (::fstat(F.Handle(), &st) != 0) continue;
    if (records > messages || st.st_size != records * F.RecordSize) {
      int32_t e = Truncate(F, std::min(records, messages));
      if (error == 0) error = e;
    }
  }
  CountUncommitted();
  return error;
}

// A message whose index record made it but whose counters did not (the
// writer died before msginfo.bbs) is counted in the copy of the counters,
// so its number is not handed out again and readers see it in the range.
void tHudsonMessageBase::CountUncommitted() {
  HudsonInfoRecord& info = State.Info;
  const uint16_t known = info.HighMsg.Get();
  tFile& F = File(kIndex);
  for (int64_t record = Records(kIndex) - 1; record >= 0; --record) {
    HudsonIndexRecord rec;
    F.Seek(record);
    int32_t got = 0;
    SharedRead(F, &rec, 1, got);
    GetFileError(&F);
    if (got != 1) break;
    uint16_t number = rec.MsgNum.Get();
    if (number == kHudsonDeletedNumber) continue;
    if (number <= known) break;
    if (info.HighMsg.Get() < number) info.HighMsg = number;
    info.TotalActive = uint16_t(info.TotalActive.Get() + 1);
    if (rec.Board >= 1 && rec.Board <= kHudsonBoards) {
      le16& active = info.ActiveMsgs[rec.Board - 1];
      active = uint16_t(active.Get() + 1);
    }
  }
}

bool tHudsonMessageBase::LockBase() {
  if (!IsOpen()) return false;
  if (State.Locked) return true;
  if (LockRegion(File(kInfo), kHudsonLockOffset, kHudsonLockLength, LockWait) != 0) return false;
  if (ReadInfo() != 0) {
    UnlockRegion(File(kInfo), kHudsonLockOffset, kHudsonLockLength);
    return false;
  }
  RepairTail();
  State.Locked = true;
  return true;
}

bool tHudsonMessageBase::UnlockBase() {
  if (!State.Locked || !IsOpen()) return true;
  int32_t error = WriteInfo();
  int unlockError = UnlockRegion(File(kInfo), kHudsonLockOffset, kHudsonLockLength);
  State.Locked = false;
  if (error == 0) error = unlockError;
  if (error != 0) LastError = error;
  return error == 0;
}

// Outside the lock the counters are read afresh (with any message a writer
// left uncounted); under it the copy in memory is the newer one.
void tHudsonMessageBase::RefreshInfo() {
  if (IsOpen() && !State.Locked && ReadInfo() == 0) CountUncommitted();
}

int32_t tHudsonMessageBase::GetHighestNumber() {
  RefreshInfo();
  return State.Info.HighMsg.Get();
}

int32_t tHudsonMessageBase::GetActiveCount() {
  if (!IsOpen() || !BoardValid()) return 0;
  RefreshInfo();
  return State.Info.ActiveMsgs[State.Board - 1].Get();
}
