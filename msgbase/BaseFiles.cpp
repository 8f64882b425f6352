// Creating the files of a new base so that an existing one is never
// replaced, shared by the three formats (the system calls are in
// platform/BaseFileCalls.cpp).
#include "msgbase/BaseFiles.h"

#include <filesystem>
#include <string>

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "runtime/FileLayers.h"

void CreateBaseDirectories(const std::string& basePath) {
  size_t lastSeparator = basePath.find_last_of("/\\");
  if (lastSeparator != std::string::npos && lastSeparator > 0) {
    std::error_code ignored;
    // Directories that exist in another letter case are used, not made anew.
    std::filesystem::create_directories(ResolveNameCase(basePath.substr(0, lastSeparator)), ignored);
  }
}

// Opening a shared file that is made on first use (the last-read files of
// the JAM, Squish and Hudson bases).

int32_t OpenSharedCreatingIfMissing(tFile& F, int32_t recSize) {
  if (SharedOpen(F, recSize)) return 0;
  int32_t error = GetFileError(&F);
  if (error == kErrFileNotFound) error = CreateEmptyFileIfMissing(F.FileName);
  if (error == 0 && !SharedOpen(F, recSize)) error = GetFileError(&F);
  return error;
}
