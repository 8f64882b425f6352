/*
 * Appends a file's bytes block by block until end of file; existing content of Bytes stays, and so
 * does a partial read on failure.
 */
#include "server/NewsFiles.h"

#include <fcntl.h>

#include <cerrno>

bool ReadFileBytes(const std::string& Name, std::string& Bytes, int& Error) {
  FileDescriptor f(::open(Name.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.Fd < 0) {
    Error = errno;
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.Fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error = errno;
      return false;
    }
    if (n == 0) return true;
    Bytes.append(buf, size_t(n));
  }
}
