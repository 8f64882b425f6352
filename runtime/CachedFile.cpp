#include "runtime/CachedFile.h"

#include <atomic>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/OpenMode.h"
#include "runtime/FileLayers.h"

bool FileStamp::operator==(const FileStamp& o) const {
  return Device == o.Device && Inode == o.Inode && Size == o.Size && Modified.tv_sec == o.Modified.tv_sec &&
         Modified.tv_nsec == o.Modified.tv_nsec && Changed.tv_sec == o.Changed.tv_sec &&
         Changed.tv_nsec == o.Changed.tv_nsec;
}

FileStamp StampFrom(const struct stat& st) {
  FileStamp stamp;
  stamp.Device = st.st_dev;
  stamp.Inode = st.st_ino;
  stamp.Size = st.st_size;
  stamp.Modified = st.st_mtim;
  stamp.Changed = st.st_ctim;
  return stamp;
}

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return false;
  stamp = StampFrom(st);
  return true;
}

namespace {

std::atomic<uint64_t> LastScope{0};

struct ScopeMemo {
  uint64_t Scope = 0;  // 0: no scope on this thread
  int64_t ReuseMs = 0;
  struct Entry {
    std::string Path;
    bool Found;
    FileStamp Stamp;
    int64_t TakenMs;
  };
  std::vector<Entry> Entries;
};
thread_local ScopeMemo Memo;

}  // namespace

tLookupScope::tLookupScope(int64_t reuseMs) : Outer(Memo.Scope), OuterReuseMs(Memo.ReuseMs) {
  Memo.Scope = ++LastScope;
  Memo.ReuseMs = reuseMs;
  Memo.Entries.clear();
}

tLookupScope::~tLookupScope() {
  Memo.Scope = Outer;
  Memo.ReuseMs = OuterReuseMs;
  Memo.Entries.clear();
}

bool StampOfInScope(const std::string& path, FileStamp& stamp) {
  if (Memo.Scope == 0) return StampOf(path, stamp);
  int64_t now = int64_t(MonotonicMilliseconds());
  for (auto& e : Memo.Entries)
    if (e.Path == path) {
      if (now - e.TakenMs > Memo.ReuseMs) {
        e.Found = StampOf(path, e.Stamp);
        e.TakenMs = now;
      }
      stamp = e.Stamp;
      return e.Found;
    }
  bool found = StampOf(path, stamp);
  Memo.Entries.push_back({path, found, stamp, now});
  return found;
}

void ForgetStamps() { Memo.Entries.clear(); }

tCachedFile::State tCachedFile::Refresh(const std::string& name) {
  if (name != Requested) {
    Requested = name;
    Resolved = ResolveNameCase(name);
    Known = false;
  }
  Stamp now;
  if (Known && Last == State::Missing) {
    // A file that appears changes its directory: while the directory stays
    // as it was, the file is still missing.
    Stamp dir;
    if (StampOfInScope(ParentOf(Requested), dir) && dir == DirStamp) return Last;
  }
  if (!StampOfInScope(Resolved, now)) {
    // Gone, or never there: looked for once more (without regard to case)
    // after the directory's stamp is taken, so that a file made in between
    // shows as a change of the directory.
    Stamp dir;
    bool haveDir = StampOf(ParentOf(Requested), dir);
    Resolved = ResolveNameCase(Requested);
    if (!StampOf(Resolved, now)) {
      Content.clear();
      DirStamp = dir;
      Last = State::Missing;
      Known = haveDir;
      return Last;
    }
  }
  if (Known && now == ContentStamp) return Last;

  Content.clear();
  Known = false;
  if (now.Size > kMaxCachedBytes) {
    ContentStamp = now;
    Known = true;
    return Last = State::TooLarge;
  }
  std::unique_ptr<tFile> F;
  if (OpenFile(F, Resolved, 1, kModeReadShared, CreateIfMissing::No, FatalOnError::No) != 0) {
    CloseFile(F);
    return Last = State::Missing;  // not readable now; tried again next time
  }
  // The stamp is taken from the open file, so a change that lands while it is
  // read shows as a new stamp on the next use.
  Stamp opened;
  struct stat st {};
  if (::fstat(F->Handle(), &st) != 0) {
    CloseFile(F);
    return Last = State::Missing;
  }
  opened = StampFrom(st);
  Content.resize(size_t(F->FileSize()));
  int32_t got = Content.empty() ? 0 : F->BlockRead(Content.data(), int32_t(Content.size()));
  F->IOResult();
  CloseFile(F);
  Content.resize(size_t(got < 0 ? 0 : got));
  ContentStamp = opened;
  Known = int64_t(Content.size()) == opened.Size;
  return Last = State::Cached;
}
