// Whole-file operations over the file object and the shared layer.
#include "runtime/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <vector>

#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "runtime/Dates.h"
#include "runtime/FileLayers.h"
#include "runtime/PathSeparator.h"

namespace {

constexpr int32_t kExtendChunk = 8000;  // zero bytes per write when extending
constexpr int32_t kMoveBlock = 1024;    // copy block of the cross-file-system move

std::string StripTrailingSeps(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FullPath(const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  std::string cwd = CurrentDirectory();
  return cwd.empty() ? name : AddSeparator(cwd) + name;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

// The write time of src given to dst to the full precision the host keeps,
// not only the two-second packed form.
void CopyWriteTime(int srcFd, int dstFd) {
  struct stat st {};
  if (fstat(srcFd, &st) != 0) return;
  timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(dstFd, times);
}

// Moves old to new: rename on one file system, else copy and erase. Result
// as in MoveFile; eraseFailed tells the caller that a copy stands beside a
// source that could not be erased.
bool MoveByName(tFile& F, const std::string& oldPath, const std::string& newPath,
                bool& eraseFailed) {
  eraseFailed = false;
  // An empty name would expand to the current directory itself.
  if (oldPath.empty() || newPath.empty() || oldPath.back() == '/' || newPath.back() == '/')
    return false;
  int r = RenamePath(oldPath, newPath);
  if (r == kErrNone) return true;
  if (r != kErrNotSameDevice) return false;  // includes an existing target on this file system
  if (PathExists(newPath)) return false;
  if (!CopyFile(oldPath, newPath, KeepTime::Yes, kMoveBlock)) return false;
  F.Assign(oldPath);
  eraseFailed = !F.Erase();
  return true;
}

std::mt19937& RandomGenerator() {
  // Seeded once per process: two names asked for within the same millisecond
  // must still differ.
  static std::mt19937 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), static_cast<unsigned>(MonotonicMilliseconds()),
                      static_cast<unsigned>(getpid())};
    return std::mt19937(seq);
  }();
  return gen;
}

}  // namespace

int ReadBlockAt(const std::string& Name, void* Buf, int32_t Count, int64_t Offset) {
  if (!FileExistsAny(Name)) return kErrMissingBlockFile;
  tFile F;
  F.Assign(Name);
  F.FileMode = kModeReadShared;
  int result = SharedOpen(F, 1) ? kErrNone : GetFileError(&F);
  if (result == kErrNone) F.Seek(Offset);
  if (result == kErrNone) {
    int32_t numRead = 0;
    if (!SharedRead(F, Buf, Count, numRead)) result = GetFileError(&F);
  }
  if (result == kErrNone) {
    F.Close();
    result = F.IOResult();
  }
  return result;
}

int ReadBlock(const std::string& Name, void* Buf, int32_t Count) {
  return ReadBlockAt(Name, Buf, Count, 0);
}

int WriteBlockAt(const std::string& Name, const void* Buf, int32_t Count, int64_t Offset) {
  tFile F;
  F.Assign(Name);
  int result;
  if (!FileExistsAny(Name)) {
    F.Create(1);
    result = F.IOResult();
  } else {
    result = SharedOpen(F, 1) ? kErrNone : GetFileError(&F);
  }
  if (result == kErrNone) F.Seek(Offset);
  if (result == kErrNone && Count > 0 && !SharedWrite(F, Buf, Count)) result = GetFileError(&F);
  if (result == kErrNone) {
    F.Close();
    result = F.IOResult();
  }
  return result;
}

int WriteBlock(const std::string& Name, const void* Buf, int32_t Count) {
  return WriteBlockAt(Name, Buf, Count, 0);
}

int ExtendFile(const std::string& Name, int64_t Size) {
  std::unique_ptr<char[]> zeros(new (std::nothrow) char[kExtendChunk]());
  if (!zeros) return kErrNoBuffer;
  Size = std::max<int64_t>(Size, 0);
  tFile F;
  F.Assign(Name);
  bool opened = FileExistsAny(Name) ? SharedOpen(F, 1) : F.Create(1);
  int result = GetFileError(&F);
  if (!opened) return result != kErrNone ? result : kErrFileNotFound;  // no name at all
  F.Seek(F.FileSize());
  while (result == kErrNone && F.FileSize() < Size - kExtendChunk)
    if (!SharedWrite(F, zeros.get(), kExtendChunk)) result = GetFileError(&F);
  if (result == kErrNone && F.FileSize() < Size) {
    auto rest = static_cast<int32_t>(Size - F.FileSize());
    if (!SharedWrite(F, zeros.get(), rest)) result = GetFileError(&F);
  }
  if (result == kErrNone) {
    F.Close();
    result = F.IOResult();
  }
  return result;
}

std::string RandomFileName(const std::string& Dir) {
  static std::mutex lock;
  static constexpr char kChars[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string name = Dir.empty() ? std::string("/") : AddSeparator(Dir);
  std::lock_guard<std::mutex> hold(lock);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
  for (int i = 0; i < 12; ++i) name += i == 8 ? '.' : kChars[pick(RandomGenerator())];
  return name;
}

bool MakeDirectoryPath(const std::string& Path) {
  std::string path = AddSeparator(Path);
  if (IsDirectory(path)) return true;
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/' && path[i - 1] != ':') MakeDirectory(path.substr(0, i));
  return IsDirectory(path);
}

bool EraseFile(const std::string& Name) {
  tFile F;
  F.FileMode = kModeReadWriteShared;
  F.Assign(Name);
  return F.Erase();
}

void EraseFiles(const std::string& Mask, RemoveDir Remove) {
  // The directory part is taken from the mask and entry names come from the
  // directory itself, so nothing outside that directory is touched. Names are
  // gathered first: erasing during the listing may skip entries.
  std::string dir = ParentOf(Mask);
  std::vector<std::string> names;
  DirectorySearch search;
  SearchEntry entry;
  for (int r = search.First(Mask, kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, entry);
       r == kErrNone; r = search.Next(entry))
    if ((entry.Attr & kAttrDirectory) == 0) names.push_back(entry.Name);
  for (const std::string& name : names) {
    tFile F;
    F.Assign(dir + name);
    F.Erase();
  }
  if (Remove == RemoveDir::Yes && !dir.empty()) RemoveDirectory(StripTrailingSeps(dir));
}

bool CopyFile(const std::string& Src, const std::string& Dst, KeepTime Keep, int32_t BlockSize) {
  if (BlockSize < 1) return false;
  tFile in;
  in.FileMode = kModeReadShared;
  in.Assign(Src);
  if (!in.Open(1)) return false;
  // Creating the target replaces it: a copy onto the source itself would
  // empty the source.
  if (SameFile(Src, Dst)) return false;
  tFile out;
  out.FileMode = kModeWriteShared;
  out.Assign(Dst);
  if (!out.Create(1)) return false;
  std::vector<char> block(static_cast<size_t>(BlockSize));
  bool complete = false;
  for (;;) {
    int64_t got = in.Os.Read(block.data(), block.size());
    if (got == 0) {
      complete = true;
      break;
    }
    if (got < 0) break;
    if (out.Os.Write(block.data(), static_cast<size_t>(got)) != got) break;
  }
  if (complete && Keep == KeepTime::Yes) CopyWriteTime(in.Handle(), out.Handle());
  in.Close();
  out.Close();
  if (!complete) out.Erase();
  return complete;
}

bool MoveFile(tFile* F, const std::string& NewName) {
  if (!F) return true;
  std::string oldName = F->FileName;
  std::string oldPath = FullPath(oldName);
  std::string newPath = FullPath(NewName);
  // Closed first: the copy of a move must be able to open the file, whatever
  // share mode F holds it with.
  F->Close();
  bool eraseFailed = false;
  bool moved = MoveByName(*F, oldPath, newPath, eraseFailed);
  F->Close();
  F->IOResult();
  F->Assign(moved ? newPath : oldName);
  return moved;
}

void MoveFileVar(tFile& F, const std::string& NewName) {
  std::string oldPath = FullPath(F.FileName);
  std::string newPath = FullPath(NewName);
  F.Close();
  bool eraseFailed = false;
  MoveByName(F, oldPath, newPath, eraseFailed);
  F.Close();
  F.IOResult();
  F.Assign(newPath);
  if (eraseFailed)
    throw std::system_error(std::error_code(EACCES, std::generic_category()),
                            "cannot erase " + oldPath + " after copying it");
}

int64_t FileSizeOf(const std::string& Name, int32_t RecSize) {
  tFile F;
  F.FileMode = kModeReadShared;
  F.Assign(Name);
  if (!F.Open(RecSize)) return 0;
  return F.FileSize();
}

uint32_t FileDateOf(const std::string& Name) {
  tFile F;
  F.FileMode = kModeReadShared;
  F.Assign(Name);
  if (!F.Open(1)) return kNoFileDate;
  return F.GetFileTime();
}

std::string TempDirectoryPath(const std::string& Dir, int32_t Seq) {
  std::string stamp;
  for (char c : NowText(WithSeconds::Yes, WithHundredths::Yes))
    if (c != ':' && c != '.') stamp += c;
  return FullPath(AddSeparator(Dir) + stamp + "." + std::to_string(Seq));
}

std::string MakeTempDirectory(const std::string& Dir, int32_t Seq) {
  std::string path = TempDirectoryPath(Dir, Seq);
  // mkdir never follows a link planted under the name and refuses a name
  // that exists in any form, so the directory is always a fresh one of ours.
  if (MakeDirectory(path) != kErrNone) return std::string();
  return path;
}
