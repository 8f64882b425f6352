/*
 * Sets an open file's length with ftruncate, which also lengthens a shorter file with zero bytes.
 */
#include "platform/TruncateFile.h"

#include <unistd.h>

#include <cerrno>

#include "platform/ErrorCodes.h"

int TruncateFile(OsFile& file, int64_t size) {
  if (!file.IsOpen()) return kErrInvalidHandle;
  return ::ftruncate(file.Descriptor(), off_t(size)) == 0 ? kErrNone : ErrnoToError(errno);
}
