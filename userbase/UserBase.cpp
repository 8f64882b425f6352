#include "userbase/UserBase.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "platform/OsFile.h"
#include "runtime/CachedFile.h"
#include "runtime/Config.h"
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"
#include "runtime/SystemLog.h"

namespace {

// Records copied per read while rebuilding: a few dozen kilobytes at a time.
constexpr int32_t kRebuildBatch = 64;

// The path of a user file as the configuration spells it; the lookup without
// regard to letter case runs only when that name is not there.
std::string UserFilePath(const std::string& baseName) {
  return AddSeparator(Config().MsgBasePath.Get()) + baseName;
}

bool StampUserFile(const std::string& baseName, FileStamp& stamp) {
  std::string path = UserFilePath(baseName);
  return StampOfInScope(path, stamp) || StampOf(ResolveNameCase(path), stamp);
}

int64_t RecordCount(const std::string& baseName, int32_t recSize) {
  FileStamp stamp;
  return StampUserFile(baseName, stamp) ? stamp.Size / recSize : 0;
}

// The fast index, held in memory while it does not change on disk.
tCachedFile& CachedUserIndex() {
  static tCachedFile index;
  return index;
}

// User records already read, for as long as users.bbs keeps its stamp: the
// toss looks up the same few recipients message after message. Bounded, so
// a long run over many users does not grow.
class tUserRecordCache {
 public:
  static constexpr size_t kMaxRecords = 64;

  bool Find(const std::string& fileName, int32_t index, UserRecord& user) {
    std::lock_guard<std::mutex> hold(Mutex);
    FileStamp now;
    if (!StampUserFile("users.bbs", now) || !(now == Stamp) || fileName != Name) {
      Records.clear();
      Stamp = now;
      Name = fileName;
      return false;
    }
    auto it = Records.find(index);
    if (it == Records.end()) return false;
    user = it->second;
    return true;
  }
  // Keeps a record read while users.bbs had the stamp Find saw.
  void Keep(const std::string& fileName, int32_t index, const UserRecord& user, const FileStamp& readAt) {
    std::lock_guard<std::mutex> hold(Mutex);
    if (fileName != Name || !(readAt == Stamp)) return;
    if (Records.size() >= kMaxRecords) Records.clear();
    Records[index] = user;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(Mutex);
    Records.clear();
    Name.clear();
  }

 private:
  std::mutex Mutex;
  std::string Name;
  FileStamp Stamp;
  std::map<int32_t, UserRecord> Records;
};

tUserRecordCache& UserRecords() {
  static tUserRecordCache cache;
  return cache;
}

int OpenUserFile(std::unique_ptr<tFile>& f, const std::string& baseName, int32_t recSize, OpenMode mode) {
  return OpenFile(f, UserFileName(baseName), recSize, mode, CreateIfMissing::No, FatalOnError::No);
}

// A new file beside the one it will replace, made fresh and denying other
// writers while it is written. It is never an existing file opened by name:
// that file may be renamed into place by its owner at that very moment, and
// emptying it would empty the live file. A replacement left behind by a
// rebuild that died is removed first; one that another rebuilder holds gives
// 32, and so does a name that changed hands while it was being made.
int CreateReplacement(tFile& f, const std::string& name, int32_t recSize) {
  f.Assign(name);
  f.FileMode = kModeWriteDenyWrite;
  if (!f.CreateNew(recSize)) {
    f.IOResult();
    tFile left;
    left.Assign(name);
    left.FileMode = kModeWriteDenyWrite;
    if (!left.Open(recSize)) {
      int code = left.IOResult();
      return code == kErrFileNotFound ? kErrSharingViolation : code;
    }
    if (!left.Os.IsNamed(name)) return kErrSharingViolation;
    RemoveFile(name);
    left.Close();
    if (!f.CreateNew(recSize)) {
      int code = f.IOResult();
      return code == kErrAccessDenied ? kErrSharingViolation : code;
    }
  }
  // Between making the file and holding it, a rebuilder that took it for a
  // leftover may have removed the name; then this file is not ours to rename.
  if (!f.Os.IsNamed(name)) {
    f.Close();
    return kErrSharingViolation;
  }
  return f.IOResult();
}

// Removes an unfinished replacement. The name goes while the file is still
// held: once it is closed another rebuilder may make a new file of that name,
// which must not be the one removed.
void Discard(tFile& replacement) {
  RemoveFile(replacement.FileName);
  replacement.Close();
}

// Puts the finished replacement in place in one step: readers see either the
// old file or the new one, never neither (a delete followed by a rename would
// lose the file if the process died in between). The rename happens while
// the replacement is still open and denies writers, so a second rebuilder
// cannot empty it under our feet. A node that has the old file open for
// writing keeps it: its writes would otherwise go to a file nobody sees any
// more, so the rebuild gives up with a sharing violation, as a delete of an
// open file does on the BBS's own system. On failure the old file stays and
// the replacement is removed.
int ReplaceWith(tFile& replacement, const std::string& target) {
  replacement.Flush();
  const std::string newName = replacement.FileName;
  tFile old;
  old.Assign(target);
  old.FileMode = kModeReadDenyWrite;
  old.Open(1);
  int held = old.IOResult();
  if (held != kErrNone && held != kErrFileNotFound) {
    Discard(replacement);
    return held;
  }
  if (std::rename(newName.c_str(), target.c_str()) != 0) {
    int code = ErrnoToError(errno);
    Discard(replacement);
    return code;
  }
  replacement.Close();
  return kErrNone;
}

}  // namespace

std::string UserFileName(const std::string& baseName) {
  // Systems moved from a case-blind file system carry names like USERS.BBS.
  return ResolveNameCase(AddSeparator(Config().MsgBasePath.Get()) + baseName);
}

std::string UserSearchKey(const std::string& name) {
  std::string key;
  bool pendingSpace = false;
  for (char c : name) {
    if (c == ' ') {
      pendingSpace = !key.empty();
      continue;
    }
    if (pendingSpace) key += ' ';
    pendingSpace = false;
    key += c;
  }
  return UpperCase437(key);
}

int ReadUser(int32_t Index, UserRecord& User, UserExtRecord& /*UserExt*/) {
  User = UserRecord{};
  if (Index < 0) return kErrReadNothing;
  const std::string name = UserFilePath("users.bbs");
  if (UserRecords().Find(name, Index, User)) return kErrNone;
  std::unique_ptr<tFile> f;
  int code = OpenUserFile(f, "users.bbs", kUserRecordSize, kModeReadShared);
  if (code == kErrNone) {
    struct stat st {};
    bool stamped = ::fstat(f->Handle(), &st) == 0;
    f->Seek(Index);
    UserRecord rec;
    int32_t n = f->BlockRead(&rec, 1);
    code = f->IOResult();
    if (n == 1) {
      User = rec;
      if (stamped) UserRecords().Keep(name, Index, rec, StampFrom(st));
    } else if (code == kErrNone) {
      code = kErrReadNothing;
    }
  }
  if (f) CloseShared(*f);
  return code;
}

int WriteUser(const UserExtRecord& /*UserExt*/, const UserRecord& User, int32_t Index) {
  if (Index < 0 || Index > RecordCount("users.bbs", kUserRecordSize)) return kErrReadNothing;
  UserRecords().Forget();
  std::unique_ptr<tFile> f;
  int code = OpenUserFile(f, "users.bbs", kUserRecordSize, kModeWriteShared);
  if (code == kErrNone) {
    f->Seek(Index);
    f->BlockWrite(&User, 1);
    code = f->IOResult();
  }
  if (f) CloseShared(*f);
  if (code != kErrNone) return code;

  // An index that is already short is left short: a record written past its
  // end would leave zero records in the gap that match nobody, and the next
  // search rebuilds a short index anyway.
  std::unique_ptr<tFile> idx;
  if (OpenUserFile(idx, "usersidx.bbs", kUserIndexRecordSize, kModeWriteShared) == kErrNone &&
      idx->FileSize() >= Index) {
    UserIndexRecord rec = MakeUserIndexRecord(User);
    idx->Seek(Index);
    idx->BlockWrite(&rec, 1);
    code = idx->IOResult();
  }
  if (idx) CloseShared(*idx);
  UserRecords().Forget();
  ForgetStamps();
  {
    std::lock_guard<std::mutex> hold(CachedUserIndex().Lock());
    CachedUserIndex().Invalidate();
  }
  return code;
}

int RebuildUserIndex() {
  std::unique_ptr<tFile> users;
  int code = OpenUserFile(users, "users.bbs", kUserRecordSize, kModeReadDenyWrite);
  if (code != kErrNone) {
    if (users) CloseShared(*users);
    return code;
  }
  tFile out;
  code = CreateReplacement(out, UserFileName("USERSIDX.NEW"), kUserIndexRecordSize);
  if (code != kErrNone) {
    CloseShared(*users);
    return code;
  }
  std::vector<UserRecord> batch(kRebuildBatch);
  std::vector<UserIndexRecord> index;
  for (;;) {
    int32_t n = users->BlockRead(batch.data(), kRebuildBatch);
    users->IOResult();  // the end of the file is no error here
    if (n <= 0) break;
    index.clear();
    for (int32_t i = 0; i < n; ++i) index.push_back(MakeUserIndexRecord(batch[i]));
    out.BlockWrite(index.data(), n);
    if ((code = out.IOResult()) != kErrNone) break;
  }
  CloseShared(*users);
  if (code != kErrNone) {
    Discard(out);
    return code;
  }
  int replaced = ReplaceWith(out, UserFileName("usersidx.bbs"));
  ForgetStamps();
  return replaced;
}

int RebuildLastRead() {
  std::unique_ptr<tFile> users;
  int code = OpenUserFile(users, "users.bbs", kUserRecordSize, kModeReadDenyWrite);
  if (code != kErrNone) {
    if (users) CloseShared(*users);
    return code;
  }
  // A missing lastread.bbs is an empty one: every user starts at zero.
  std::unique_ptr<tFile> old;
  if (OpenUserFile(old, "lastread.bbs", kLastReadRecordSize, kModeReadShared) != kErrNone) {
    if (old) CloseShared(*old);
    old.reset();
  }
  tFile out;
  code = CreateReplacement(out, UserFileName("LASTREAD.NEW"), kLastReadRecordSize);
  if (code != kErrNone) {
    CloseShared(*users);
    if (old) CloseShared(*old);
    return code;
  }
  int64_t count = users->FileSize();
  CloseShared(*users);
  std::vector<LastReadRecord> batch(kRebuildBatch);
  for (int64_t done = 0; done < count && code == kErrNone;) {
    int32_t want = int32_t(std::min<int64_t>(kRebuildBatch, count - done));
    int32_t have = 0;
    if (old) {
      have = std::max(0, old->BlockRead(batch.data(), want));
      old->IOResult();
    }
    for (int32_t i = have; i < want; ++i) batch[i] = LastReadRecord{};
    out.BlockWrite(batch.data(), want);
    code = out.IOResult();
    done += want;
  }
  if (old) CloseShared(*old);
  if (code != kErrNone) {
    Discard(out);
    return code;
  }
  int replaced = ReplaceWith(out, UserFileName("lastread.bbs"));
  ForgetStamps();
  return replaced;
}

int32_t SearchUser(const std::string& Name) {
  int64_t count = RecordCount("users.bbs", kUserRecordSize);
  if (RecordCount("usersidx.bbs", kUserIndexRecordSize) < count) {
    LogEntry('!', "Rebuilding user fast-index");
    RebuildUserIndex();
  }
  if (RecordCount("lastread.bbs", kLastReadRecordSize) < count) {
    LogEntry('!', "Rebuilding user lastread index");
    RebuildLastRead();
  }
  // An empty name would match the empty handle of every user who has none.
  std::string key = UserSearchKey(Name);
  if (key.empty()) return -1;
  uint32_t crc = UpperNameCrc(key);

  // The candidates, from the index in memory (or read from the file when it
  // is too large to hold); the users are read after the lock is let go.
  std::vector<int32_t> candidates;
  tCachedFile& cache = CachedUserIndex();
  const std::string indexName = UserFilePath("usersidx.bbs");
  tCachedFile::State state;
  {
    std::lock_guard<std::mutex> hold(cache.Lock());
    state = cache.Refresh(indexName);
    if (state == tCachedFile::State::Missing) return -1;
    if (state == tCachedFile::State::Cached) {
      const std::string& bytes = cache.Bytes();
      size_t records = bytes.size() / kUserIndexRecordSize;
      for (size_t i = 0; i < records && i <= size_t(INT32_MAX); ++i) {
        UserIndexRecord rec;
        std::memcpy(&rec, bytes.data() + i * kUserIndexRecordSize, sizeof rec);
        if (rec.NameCrc == crc || rec.HandleCrc == crc) candidates.push_back(int32_t(i));
      }
    }
  }
  if (state == tCachedFile::State::Cached) {
    // Only the CRCs are compared; a candidate counts when its user record
    // is really there and not deleted (an index longer than users.bbs
    // points at users that do not exist).
    for (int32_t recNo : candidates) {
      UserRecord user;
      UserExtRecord ext;
      if (ReadUser(recNo, user, ext) == kErrNone && !IsUserDeleted(user)) return recNo;
    }
    return -1;
  }

  std::unique_ptr<tFile> idx;
  if (OpenUserFile(idx, "usersidx.bbs", kUserIndexRecordSize, kModeReadShared) != kErrNone) {
    if (idx) CloseShared(*idx);
    return -1;
  }
  std::vector<UserIndexRecord> batch(256);
  int32_t result = -1;
  int64_t recNo = 0;
  while (result < 0) {
    int32_t n = idx->BlockRead(batch.data(), int32_t(batch.size()));
    idx->IOResult();
    if (n <= 0) break;
    for (int32_t i = 0; i < n && result < 0; ++i, ++recNo) {
      if (batch[i].NameCrc != crc && batch[i].HandleCrc != crc) continue;
      UserRecord user;
      UserExtRecord ext;
      if (ReadUser(int32_t(recNo), user, ext) != kErrNone || IsUserDeleted(user)) continue;
      result = int32_t(recNo);
    }
  }
  CloseShared(*idx);
  return result;
}
