// The layers over the file object: the retrying layer (seven attempts, a
// uniform fatal report for files that must open), the shared layer of the
// message bases (twenty attempts while access is denied, byte-range locks)
// and the existence tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/FileObject.h"

// Retrying layer.
enum class CreateIfMissing : bool { No = false, Yes = true };
enum class FatalOnError : bool { No = false, Yes = true };

int OpenFile(std::unique_ptr<tFile>& F, const std::string& name, int32_t recSize, OpenMode mode,
             CreateIfMissing create, FatalOnError fatal, FilePrivacy privacy = FilePrivacy::Shared);
void ReadRecords(tFile& F, void* buf, int32_t count);
void SeekRecord(tFile& F, int64_t recNo);
void CloseFile(std::unique_ptr<tFile>& F);
// The file-error report: three "!" log lines and two console lines, then
// the end with ExitCode (0 for a file that must open and did not).
[[noreturn]] void FileErrorAbort(const std::string& message, const std::string& fileName, int code,
                                 int ExitCode = 0);

// Shared layer.
bool SharedOpen(tFile& F, int32_t recSize);
bool SharedRead(tFile& F, void* buf, int32_t count, int32_t& numRead);
// SharedRead at record recNo, the position left alone.
bool SharedReadAt(tFile& F, int64_t recNo, void* buf, int32_t count, int32_t& numRead);
bool SharedWrite(tFile& F, const void* buf, int32_t count);
int LockRegion(tFile& F, int64_t offset, int64_t length);
int UnlockRegion(tFile& F, int64_t offset, int64_t length);
// The same lock loop with its counts spelled out; LockRegion is
// LockRegion(F, offset, length, LockRetry{}) (twenty attempts of 1000 ms).
struct LockRetry {
  int Attempts = 20;
  int WaitMs = 1000;
};
int LockRegion(tFile& F, int64_t offset, int64_t length, LockRetry retry);
void CloseShared(tFile& F);
int GetFileError(tFile* F);
bool FileExistsAny(const std::string& name);
int64_t FileSizeByName(const std::string& name);

// Existence and directory.
bool FileExist(const std::string& name);  // a name ending in a separator tests a directory
std::string GetCurrentDir();
