#include "platform/ExclusiveNewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ErrorCodes.h"
#include "platform/OsFile.h"

ExclusiveNewFile::~ExclusiveNewFile() {
  if (Fd >= 0) ::close(Fd);
}

int ExclusiveNewFile::Create(const std::string& path, unsigned perms) {
  if (Fd >= 0) return kErrInvalidHandle;
  FirstError = 0;
  Bytes = 0;
  Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(perms));
  if (Fd >= 0) return kErrNone;
  return errno == EEXIST ? kErrFileExists : ErrnoToError(errno);
}

int ExclusiveNewFile::Write(const void* buf, size_t count) {
  if (Fd < 0) return FirstError ? FirstError : kErrInvalidHandle;
  if (FirstError) return FirstError;
  const char* p = static_cast<const char*>(buf);
  while (count > 0) {
    ssize_t n = ::write(Fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FirstError = n < 0 ? ErrnoToError(errno) : kErrShortWrite;
      if (n < 0 && errno == ENOSPC) FirstError = kErrShortWrite;
      return FirstError;
    }
    p += n;
    count -= size_t(n);
    Bytes += n;
  }
  return kErrNone;
}

int ExclusiveNewFile::Close() {
  if (Fd < 0) return FirstError;
  if (::fsync(Fd) != 0 && FirstError == 0 && errno != EINVAL) FirstError = ErrnoToError(errno);
  if (::close(Fd) != 0 && FirstError == 0) FirstError = ErrnoToError(errno);
  Fd = -1;
  return FirstError;
}
