// Opening a shared file that is made on first use (the last-read files of
// the JAM, Squish and Hudson bases).
#include "msgbase/JamFiles.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"

int32_t OpenSharedCreatingIfMissing(tFile& F, int32_t recSize) {
  if (SharedOpen(F, recSize)) return 0;
  int32_t error = GetFileError(&F);
  if (error == kErrFileNotFound) error = CreateEmptyFileIfMissing(F.FileName);
  if (error == 0 && !SharedOpen(F, recSize)) error = GetFileError(&F);
  return error;
}
