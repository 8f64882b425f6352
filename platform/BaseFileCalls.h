// The system calls behind the files of shared message bases that do not fit
// the open file (OsFile.h): making a base's files so that an existing one is
// never replaced (another program may have made and written it a moment
// ago), a scratch file of a name no one else has, and forcing files written
// through other descriptors onto the disk. Results are the suite's error
// numbers (platform/ErrorCodes.h), 0 on success.
#pragma once

#include <cstddef>
#include <string>

// Creates an empty file (0666 before the umask) unless one exists already.
int CreateEmptyFileIfMissing(const std::string& name);
// Writes bytes to a fresh file (unnamed where the file system allows, else
// a temporary one beside name), forces it to disk and links it into place,
// so that name appears with its content complete and a kill leaves nothing
// else behind; an existing name is left alone (and answers 0).
int CreateFileWithContent(const std::string& name, const void* bytes, size_t count);
// Makes a new empty file from pattern, whose six characters before its last
// suffixLength ones are "XXXXXX" and become the unique part (pattern then
// names the file).
int MakeUniqueFile(std::string& pattern, int suffixLength);
// Forces the file name (not followed when it is a link) onto the disk.
int SyncFileByName(const std::string& name);
// Forces the whole file system that directory lies on onto the disk.
int SyncFileSystemOf(const std::string& directory);
