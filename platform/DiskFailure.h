// The last write, sync, truncation or rename of this thread that the
// system refused (a full disk, an I/O error, a read-only file system), with
// the file it was for and the system's own error, so that a report can name
// both instead of the suite's coarser error number.
#pragma once

#include <cstdint>
#include <string>

struct DiskFailure {
  std::string Call;  // "writing", "flushing", "truncating", "renaming", "creating"
  std::string Path;  // the file
  int Errno = 0;     // the system's error number; 0: none noted
  uint64_t Serial = 0;  // grows with every failure noted
};

// Notes a failure of call on the file of descriptor fd (its path is looked
// up) or of path.
void NoteDiskFailure(const char* call, int fd, int err);
void NoteDiskFailureAt(const char* call, const std::string& path, int err);
// The last failure noted on this thread (Errno 0 when none).
const DiskFailure& LastDiskFailure();
// "writing /bbs/msgbase/email.jhr failed: No space left on device (errno 28)".
std::string DiskFailureText(const DiskFailure& failure);
