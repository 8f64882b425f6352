// File creation for message bases (JAM, Squish, Hudson) that never replaces
// an existing file: bases are shared, and another program may have created
// (and written) the file a moment ago.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/BaseFileCalls.h"

class tFile;

// CreateEmptyFileIfMissing and CreateFileWithContent (BaseFileCalls.h) make
// a base's files; SyncFileByName and SyncFileSystemOf force them to disk.
// Makes the directories of a new base path up to its last '/' (or '\');
// failures show when its files are created.
void CreateBaseDirectories(const std::string& basePath);
// Opens F (named, mode set) with the shared layer, creating it empty first
// when it is missing, as for last-read files that a base's maker may not have
// written; 0 or the error code.
int32_t OpenSharedCreatingIfMissing(tFile& F, int32_t recSize);
