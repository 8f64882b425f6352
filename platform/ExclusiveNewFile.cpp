/*
 * Gathers writes in a 64 KiB buffer and keeps the first error, so a caller may write on and check
 * only the result of Close. The order is Create, Write, Close. The destructor only closes the
 * descriptor: bytes still buffered are dropped unless Close ran before.
 */
#include "platform/ExclusiveNewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DiskFailure.h"
#include "platform/ErrorCodes.h"
#include "platform/OsFile.h"

ExclusiveNewFile::~ExclusiveNewFile() {
  if (Fd >= 0) ::close(Fd);
}

namespace {
constexpr size_t kBufferSize = 1 << 16;
}  // namespace

int ExclusiveNewFile::Create(const std::string& path, unsigned perms) {
  if (Fd >= 0) return kErrInvalidHandle;
  FirstError = 0;
  Buffer.clear();
  Buffer.reserve(kBufferSize);
  Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(perms));
  if (Fd >= 0) return kErrNone;
  return errno == EEXIST ? kErrFileExists : ErrnoToError(errno);
}

int ExclusiveNewFile::Write(const void* buf, size_t count) {
  if (Fd < 0) return FirstError ? FirstError : kErrInvalidHandle;
  if (FirstError) return FirstError;
  const char* p = static_cast<const char*>(buf);
  // With 60000 bytes held and 10000 coming, the 60000 are written first, so the buffer outgrows
  // 65536 only when a single call brings more than that.
  if (Buffer.size() + count > kBufferSize && Flush() != 0) return FirstError;
  Buffer.insert(Buffer.end(), p, p + count);
  return Buffer.size() >= kBufferSize ? Flush() : kErrNone;
}

int ExclusiveNewFile::Flush() {
  const char* p = Buffer.data();
  size_t count = Buffer.size();
  while (count > 0 && FirstError == 0) {
    ssize_t n = ::write(Fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) NoteDiskFailure("writing", Fd, errno);
      FirstError = n == 0 ? kErrShortWrite : ErrnoToError(errno);  // a full disk maps to 101 too
      break;
    }
    // The system may take only part of the bytes; the loop goes on with the rest.
    p += n;
    count -= size_t(n);
  }
  // Emptied after a failure too; FirstError then makes Write refuse further data.
  Buffer.clear();
  return FirstError;
}

int ExclusiveNewFile::Close(Durability durability) {
  if (Fd < 0) return FirstError;
  Flush();
  // A file system that cannot sync (EINVAL) still has the data.
  if (durability == Durability::ToDisk && ::fsync(Fd) != 0 && FirstError == 0 && errno != EINVAL) {
    NoteDiskFailure("flushing", Fd, errno);
    FirstError = ErrnoToError(errno);
  }
  if (::close(Fd) != 0 && FirstError == 0) FirstError = ErrnoToError(errno);
  Fd = -1;
  return FirstError;
}
