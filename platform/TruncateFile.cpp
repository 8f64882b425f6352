/*
 * Cuts an open file to size and reports failures as error codes.
 */
#include "platform/TruncateFile.h"

#include <unistd.h>

#include <cerrno>

#include "platform/DiskFailure.h"
#include "platform/ErrorCodes.h"

int TruncateFile(OsFile& file, int64_t size) {
  if (!file.IsOpen()) return kErrInvalidHandle;
  if (::ftruncate(file.Descriptor(), off_t(size)) == 0) return kErrNone;
  // Saved first, because NoteDiskFailure's own calls could overwrite errno.
  const int err = errno;
  NoteDiskFailure("truncating", file.Descriptor(), err);
  return ErrnoToError(err);
}
