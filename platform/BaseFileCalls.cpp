// System calls for making and syncing the files of shared message bases.
#include "platform/BaseFileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DiskFailure.h"
#include "platform/ErrorCodes.h"
#include "platform/OsFile.h"

namespace {
// The process's umask, read without changing it (umask() itself would
// briefly change it for every thread).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 022;
  char line[128];
  unsigned mask = 022;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  }
  std::fclose(status);
  return mode_t(mask);
}
}  // namespace

int CreateEmptyFileIfMissing(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : ErrnoToError(errno);
  ::close(fd);
  return 0;
}

namespace {

int WriteAll(int fd, const void* bytes, size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = ::write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      NoteDiskFailure("writing", fd, errno);
      return ErrnoToError(errno);
    }
    if (n == 0) return kErrShortWrite;
    p += n;
    count -= size_t(n);
  }
  return 0;
}

std::string DirectoryOf(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : name.substr(0, slash);
}

// The file is made without a name in name's directory, filled, forced to
// disk and only then given its name: a kill at any moment leaves either no
// file or the whole one, and nothing else. -1 when the file system cannot
// make unnamed files; else 0 or the error.
int CreateUnnamedThenLink(const std::string& name, const void* bytes, size_t count) {
  int fd = ::open(DirectoryOf(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666 & ~CurrentUmask());
  if (fd < 0) return (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) ? -1 : ErrnoToError(errno);
  int error = WriteAll(fd, bytes, count);
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) {
    NoteDiskFailure("flushing", fd, errno);
    error = ErrnoToError(errno);
  }
  if (error == 0) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno == EEXIST ? 0 : errno == ENOENT ? -1 : ErrnoToError(errno);  // ENOENT: no /proc
      if (error > 0) NoteDiskFailureAt("creating", name, errno);
    }
  }
  ::close(fd);
  return error;
}

}  // namespace

int CreateFileWithContent(const std::string& name, const void* bytes, size_t count) {
  int unnamed = CreateUnnamedThenLink(name, bytes, count);
  if (unnamed != -1) return unnamed;
  std::string temp = name + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return ErrnoToError(errno);
  ::fchmod(fd, 0666 & ~CurrentUmask());
  int error = WriteAll(fd, bytes, count);
  ::close(fd);
  bool linked = error == 0 && ::link(temp.c_str(), name.c_str()) == 0;
  int linkErrno = errno;
  ::unlink(temp.c_str());
  if (error != 0 || linked || linkErrno == EEXIST) return error;
  // A file system without hard links: create the name exclusively and fill
  // it (a reader may then see it empty for a moment and retry its open).
  fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : ErrnoToError(errno);
  error = WriteAll(fd, bytes, count);
  ::close(fd);
  return error;
}

int MakeUniqueFile(std::string& pattern, int suffixLength) {
  int fd = ::mkstemps(pattern.data(), suffixLength);
  if (fd < 0) return ErrnoToError(errno);
  ::close(fd);
  return 0;
}

int SyncFileByName(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ErrnoToError(errno);
  int error = ::fsync(fd) == 0 ? 0 : ErrnoToError(errno);
  ::close(fd);
  return error;
}

int SyncFileSystemOf(const std::string& directory) {
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoToError(errno);
  int error = ::syncfs(fd) == 0 ? 0 : ErrnoToError(errno);
  ::close(fd);
  return error;
}
