/*
 * Maps newsgroup names to area numbers through a table built from messages.qor. BuildGroupIndex
 * collects the disk records and the table entries side by side, in file order, and replaces the
 * table only once the index file is in place. FindGroup searches that table under a shared lock,
 * so lookups can run in parallel but not during the exclusive part of a rebuild.
 */
#include "server/GroupIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "msgbase/MessageAreas.h"
#include "server/NewsFiles.h"
#include "server/NewsSettings.h"
#include "runtime/Config.h"
#include "runtime/NameCase.h"

namespace {

struct GroupEntry {
  uint32_t Crc;
  int32_t Area;
  std::string Name;  // upper-cased
};

std::shared_mutex gIndexLock;
std::vector<GroupEntry>& Table() {
  static std::vector<GroupEntry> table;
  return table;
}

bool WriteBeside(const std::string& Path, const std::string& Bytes) {
  const std::string temp = Path + ".new";
  ::unlink(temp.c_str());
  FileDescriptor f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (f.Fd < 0) return false;
  size_t done = 0;
  while (done < Bytes.size()) {
    // A write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // from what is done.
    ssize_t n = ::write(f.Fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // The data is synced before the rename, so the final name is not given to a file whose contents
  // have yet to reach the disk.
  if (done != Bytes.size() || ::fsync(f.Fd) != 0 || std::rename(temp.c_str(), Path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool BuildGroupIndex(std::string& Error) {
  const std::string qorName = DataFileName("messages.qor").empty() ? LocateDataFile("messages.qor")
                                                                   : DataFileName("messages.qor");
  std::string qor;
  int code = 0;
  if (!ReadFileBytes(qorName, qor, code)) {
    Error = "Unable to open " + qorName + "(#" + std::to_string(code) + ")";
    return false;
  }
  std::vector<GroupEntry> table;
  std::string bytes;
  MessageAreaExtRecord ext;
  // An incomplete record at the end of the file is ignored.
  for (size_t at = 0; at + sizeof ext <= qor.size(); at += sizeof ext) {
    std::memcpy(&ext, qor.data() + at, sizeof ext);
    if (!ReadBit(ext.ExtAttribute, kExtAttrNewsGroup)) continue;
    const std::string name = ext.NewsGroup.Get();
    GroupIndexRecord r{};
    r.GroupCrc = UpperNameCrc(name);
    std::memcpy(&r.GroupArea, &ext.AreaNum, 4);
    r.GroupAccess = ext.NewsAccess;
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    table.push_back({r.GroupCrc.Get(), int32_t(ext.AreaNum.Get()), UpperCase437(name)});
  }

  // Reading and parsing are done before the lock is taken. It then covers both the file and the
  // table, so two rebuilds cannot leave one's file with the other's table.
  std::unique_lock<std::shared_mutex> hold(gIndexLock);
  const std::string path = GroupIndexPath();
  if (!WriteBeside(path, bytes)) {
    Error = "Unable to create " + path;
    return false;
  }
  Table() = std::move(table);
  return true;
}

int32_t FindGroup(const std::string& Name) {
  if (Name.empty()) return -1;
  const uint32_t crc = UpperNameCrc(Name);
  const std::string upper = UpperCase437(Name);
  std::shared_lock<std::shared_mutex> hold(gIndexLock);
  for (const GroupEntry& e : Table())
    if (e.Crc == crc && e.Name == upper) return e.Area;
  return -1;
}

void ClearGroupIndex() {
  std::unique_lock<std::shared_mutex> hold(gIndexLock);
  Table().clear();
}
