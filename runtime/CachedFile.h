// A small data file kept in memory for as long as it does not change on disk:
// the area records, the area index and the user fast-index are read for
// every message a toss stores, yet change only when the sysop edits them.
// Each use costs one stat() of the file; the copy is read again whenever the
// file's identity, size or change times differ from the ones it was read at.
// A missing file is looked for again (without regard to letter case) only
// when its directory has changed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <string>

// What tells one state of a file from the next: identity, size, change times.
struct FileStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  int64_t Size = -1;
  struct timespec Modified {};
  struct timespec Changed {};
  bool operator==(const FileStamp& o) const;
};
FileStamp StampFrom(const struct stat& st);
// False when path cannot be stat()ed (links followed).
bool StampOf(const std::string& path, FileStamp& stamp);

// While one lives on a thread, a path's stat() there is reused for reuseMs
// (StampOfInScope): a toss looks the same area and user files up several
// times for every message, thousands of times a second, and a change made
// on disk meanwhile is then seen within that time. Writes of our own to
// such a file call ForgetStamps().
class tLookupScope {
 public:
  explicit tLookupScope(int64_t reuseMs);
  ~tLookupScope();
  tLookupScope(const tLookupScope&) = delete;
  tLookupScope& operator=(const tLookupScope&) = delete;

 private:
  uint64_t Outer;
  int64_t OuterReuseMs;
};
// StampOf, remembered for the lookup scope of this thread (plain StampOf
// when there is none).
bool StampOfInScope(const std::string& path, FileStamp& stamp);
void ForgetStamps();

class tCachedFile {
 public:
  // Files larger than this are not held; Refresh then reports TooLarge and
  // the caller reads what it needs from the file itself.
  static constexpr int64_t kMaxCachedBytes = 4 << 20;

  enum class State { Missing, Cached, TooLarge };

  // Brings the copy up to date with the file named name (looked up without
  // regard to letter case when it does not exist as written). Callers hold
  // Lock() around Refresh and every use of Bytes().
  State Refresh(const std::string& name);
  const std::string& Bytes() const { return Content; }
  // Forgets the copy (a write of our own within one clock tick).
  void Invalidate() { Known = false; }
  std::mutex& Lock() { return Mutex; }

 private:
  using Stamp = FileStamp;

  std::mutex Mutex;
  std::string Requested;   // name as the caller gave it
  std::string Resolved;    // name it was found under
  std::string Content;
  Stamp ContentStamp;      // of the file the content came from
  Stamp DirStamp;          // of the directory when the file was missing
  State Last = State::Missing;
  bool Known = false;
};
