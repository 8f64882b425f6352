/*
 * Keeps one failure record per thread, overwritten by each new failure; being thread_local, it
 * needs no lock.
 */
#include "platform/DiskFailure.h"

#include <unistd.h>

#include <cstring>

namespace {
thread_local DiskFailure Last;
thread_local uint64_t Serial = 0;
}  // namespace

void NoteDiskFailureAt(const char* call, const std::string& path, int err) {
  if (err == 0) return;
  Last.Call = call;
  Last.Path = path;
  Last.Errno = err;
  Last.Serial = ++Serial;
}

void NoteDiskFailure(const char* call, int fd, int err) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = fd >= 0 ? ::readlink(link.c_str(), target, sizeof target - 1) : -1;
  // readlink adds no terminating zero, so the length it returned bounds the string.
  NoteDiskFailureAt(call, n > 0 ? std::string(target, size_t(n)) : "descriptor " + std::to_string(fd), err);
}

// Refers to the live record: copy it if it must outlast the next failure on this thread.
const DiskFailure& LastDiskFailure() { return Last; }

std::string DiskFailureText(const DiskFailure& failure) {
  if (failure.Errno == 0) return std::string();
  return failure.Call + " " + failure.Path + " failed: " + std::strerror(failure.Errno) + " (errno " +
         std::to_string(failure.Errno) + ")";
}
