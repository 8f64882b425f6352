/*
 * Repeats file operations a bounded number of times under two policies. The retrying functions try
 * again after any error and take the error out of the object through IOResult, so nothing is left
 * for the caller to query. The shared open, read and write calls repeat only while access is
 * denied and leave the error in the object for GetFileError. Region locks go straight to the
 * descriptor and return their code. OpenFile makes the object that CloseFile releases, and either
 * may end the process through FileErrorAbort. Existence and size are found by directory search,
 * without opening the file.
 */
#include "runtime/FileLayers.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ConsoleOutput.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/ExitHandlers.h"
#include "platform/FileSystem.h"
#include "runtime/ErrorText.h"
#include "runtime/SystemLog.h"

namespace {

constexpr int kRetryAttempts = 7;    // the retrying layer
// UnlockRegion is bounded by this too, while LockRegion takes its count from LockRetry.
constexpr int kSharedAttempts = 20;  // the shared layer, while access is denied

// Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
// letters would count as blank.
bool IsBlank(char c) { return (unsigned char)c <= ' '; }

bool EndsWithSeparator(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// On true, entry holds the accepted match; on false it may hold a rejected one and must not be
// used.
bool FindEntry(const std::string& name, uint8_t attributes, SearchEntry& entry, bool (*accept)(const SearchEntry&)) {
  DirectorySearch search;
  for (int r = search.First(name, attributes, entry); r == kErrNone; r = search.Next(entry))
    if (accept(entry)) return true;
  return false;
}

}  // namespace

// Any object already in F is destroyed, which closes its file. Blanks are trimmed only to test for
// an empty name; Assign gets the name as given. After a non-blank name F holds an object even if
// the open failed, so the caller can still pass it to CloseFile.
int OpenFile(std::unique_ptr<tFile>& F, const std::string& name, int32_t recSize, OpenMode mode,
             CreateIfMissing create, FatalOnError fatal, FilePrivacy privacy) {
  size_t first = 0;
  size_t last = name.size();
  while (first < last && IsBlank(name[first])) ++first;
  while (last > first && IsBlank(name[last - 1])) --last;
  // A blank name returns before the fatal check, so it never ends the process, even with
  // FatalOnError::Yes.
  if (first == last) {
    F.reset();
    return kErrFileNotFound;
  }

  F = std::make_unique<tFile>();
  F->Assign(name);
  F->Privacy = privacy;
  int e = kErrNone;
  for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
    F->FileMode = mode;
    F->Open(recSize);
    e = F->IOResult();
    // Only a failed open may lead to a create: creating replaces the file.
    if (e != kErrNone && create == CreateIfMissing::Yes && (e == kErrFileNotFound || !FileExist(name))) {
      // The result of the create replaces that of the open, so the caller learns why the file
      // could not be made.
      F->Create(recSize);
      e = F->IOResult();
    }
    if (e == kErrNone) break;
  }
  if (fatal == FatalOnError::Yes && e != kErrNone) FileErrorAbort("Unable to open file.", name, e);
  return e;
}

void ReadRecords(tFile& F, void* buf, int32_t count) {
  for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
    int32_t n = F.BlockRead(buf, count);
    // Reading nothing is made an error so that the loop tries again; a short read, such as 1
    // record of 2, is accepted.
    if (n == 0 && count > 0) F.SetError(kErrReadNothing);
    if (F.IOResult() == kErrNone) break;
  }
}

void SeekRecord(tFile& F, int64_t recNo) {
  for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
    F.Seek(recNo);
    if (F.IOResult() == kErrNone) break;
  }
}

void CloseFile(std::unique_ptr<tFile>& F) {
  if (!F || F->FileName.empty()) return;
  int e = kErrNone;
  for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
    F->Close();
    e = F->IOResult();
    if (e == kErrNone) break;
  }
  // FileErrorAbort does not return, so the object is released only when the close gave no positive
  // code.
  if (e > 0) FileErrorAbort("Unable to close", F->FileName, e);
  F.reset();
}

void FileErrorAbort(const std::string& message, const std::string& fileName, int code, int ExitCode) {
  LogEntry('!', message + " \"" + fileName + "\"");
  LogEntry('!', "Last error: " + ErrorText(code));
  LogEntry('!', "Terminated QorBBS/OS2");
  std::string out = "\n";
  out += "\xFE Error #" + std::to_string(code) + " occured while accessing " + fileName + "\n";
  out += "\xFE " + message + "\n";
  WriteConsole(out);
  EndProcess(ExitCode);
}

bool SharedOpen(tFile& F, int32_t recSize) {
  bool opened = false;
  for (int attempt = 0; attempt < kSharedAttempts; ++attempt) {
    opened = F.Open(recSize);
    if (F.Error != kErrAccessDenied) break;
  }
  // An object without a name opens nothing; that is no success.
  if (!opened && F.Error == kErrNone) F.SetError(kErrFileNotFound);
  return opened && F.Error == kErrNone;
}

// False with numRead 0 is also how the end of the file shows; fewer records than asked for is
// still success.
bool SharedRead(tFile& F, void* buf, int32_t count, int32_t& numRead) {
  for (int attempt = 0; attempt < kSharedAttempts; ++attempt) {
    numRead = F.BlockRead(buf, count);
    if (F.Error != kErrAccessDenied) break;
  }
  return F.Error == kErrNone;
}

bool SharedReadAt(tFile& F, int64_t recNo, void* buf, int32_t count, int32_t& numRead) {
  for (int attempt = 0; attempt < kSharedAttempts; ++attempt) {
    numRead = F.BlockReadAt(recNo, buf, count);
    if (F.Error != kErrAccessDenied) break;
  }
  return F.Error == kErrNone;
}

bool SharedWrite(tFile& F, const void* buf, int32_t count) {
  for (int attempt = 0; attempt < kSharedAttempts; ++attempt) {
    F.BlockWrite(buf, count);
    if (F.Error != kErrAccessDenied) break;
  }
  return F.Error == kErrNone;
}

// The result starts as a lock violation so that the loop is entered; any other code ends it at
// once. The defaults allow 20 waits of 1000 ms, about 20 seconds. With no attempts the violation
// itself is returned. An invalid-function code becomes success, so the caller goes on without a
// lock.
int LockRegion(tFile& F, int64_t offset, int64_t length, LockRetry retry) {
  int r = kErrLockViolation;
  for (int attempt = 0; attempt < retry.Attempts && r == kErrLockViolation; ++attempt)
    r = F.Os.LockRange(offset, length, retry.WaitMs);
  return r == kErrInvalidFunction ? kErrNone : r;
}

int LockRegion(tFile& F, int64_t offset, int64_t length) { return LockRegion(F, offset, length, LockRetry{}); }

int UnlockRegion(tFile& F, int64_t offset, int64_t length) {
  int r = kErrLockViolation;
  for (int attempt = 0; attempt < kSharedAttempts && r == kErrLockViolation; ++attempt)
    r = F.Os.UnlockRange(offset, length);
  return r == kErrInvalidFunction ? kErrNone : r;
}

void CloseShared(tFile& F) {
  F.Close();
  // Reading the error discards it, so a failed close does not linger in the object.
  F.IOResult();
}

// Asking uses the error up: a second call gives 0.
int GetFileError(tFile* F) { return F ? F->IOResult() : 0; }

bool FileExistsAny(const std::string& name) {
  SearchEntry entry;
  return FindEntry(name, kAttrAnyEntry, entry, [](const SearchEntry&) { return true; });
}

int64_t FileSizeByName(const std::string& name) {
  SearchEntry entry;
  return FindEntry(name, kAttrAnyEntry, entry, [](const SearchEntry&) { return true; }) ? entry.Size : -1;
}

bool FileExist(const std::string& name) {
  if (EndsWithSeparator(name)) {
    std::string dir = name;
    // "msgbase/" becomes "msgbase", but "/" and a three-character root such as "C:/" keep their
    // separator, without which they would name something else.
    if (dir.size() > 1 && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
    return IsDirectory(ResolveNameCase(dir));
  }
  SearchEntry entry;
  return FindEntry(name, kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, entry,
                   [](const SearchEntry& e) { return (e.Attr & kAttrDirectory) == 0; });
}

std::string GetCurrentDir() { return CurrentDirectory(); }
