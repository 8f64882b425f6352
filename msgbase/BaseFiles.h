// File creation for message bases (JAM, Squish, Hudson) that never replaces
// an existing file: bases are shared, and another program may have created
// (and written) the file a moment ago.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class tFile;

// Creates an empty file unless one exists already; 0 or an error code.
int CreateEmptyFileIfMissing(const std::string& name);
// Writes bytes to a fresh file beside name and links it into place, so that
// name appears with its content complete; an existing name is left alone.
int CreateFileWithContent(const std::string& name, const void* bytes, size_t count);
// Makes the directories of a new base path up to its last '/' (or '\');
// failures show when its files are created.
void CreateBaseDirectories(const std::string& basePath);
// Opens F (named, mode set) with the shared layer, creating it empty first
// when it is missing, as for last-read files that a base's maker may not have
// written; 0 or the error code.
int32_t OpenSharedCreatingIfMissing(tFile& F, int32_t recSize);
