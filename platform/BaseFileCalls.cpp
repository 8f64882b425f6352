// System calls for making and syncing the files of shared message bases.
#include "platform/BaseFileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

int CreateFileWithContent(const std::string& name, const void* bytes, size_t count) {
  std::string temp = name + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return ErrnoToError(errno);
  ::fchmod(fd, 0666 & ~CurrentUmask());
  int error = 0;
  ssize_t written = ::write(fd, bytes, count);
  if (written < 0) error = ErrnoToError(errno);
  else if (size_t(written) != count) error = kErrShortWrite;
  ::close(fd);
  bool linked = error == 0 && ::link(temp.c_str(), name.c_str()) == 0;
  int linkErrno = errno;
  ::unlink(temp.c_str());
  if (error != 0 || linked || linkErrno == EEXIST) return error;
  // A file system without hard links: create the name exclusively and fill
  // it (a reader may then see it empty for a moment and retry its open).
  fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? 0 : ErrnoToError(errno);
  written = ::write(fd, bytes, count);
  if (written < 0) error = ErrnoToError(errno);
  else if (size_t(written) != count) error = kErrShortWrite;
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
