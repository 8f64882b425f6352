/*
 * Gives named files record-sized block I/O, text-line I/O and a sticky error code on top of one
 * OsFile descriptor. A caller assigns a name, then opens or creates with a record size, which the
 * block calls, Seek, FilePos and FileSize use to convert between records and bytes. Block and line
 * calls record a failure in Error only while it is kErrNone, so the first one survives until
 * IOResult returns and clears it. An attempt to open or create a named file overwrites Error with
 * its own result.
 */
#include "runtime/FileObject.h"

#include <algorithm>

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "platform/FileTimes.h"

namespace {

constexpr size_t kMaxLine = 255;  // a text line with its line end, in bytes

}  // namespace

tFile::~tFile() { Close(); }

void tFile::Assign(const std::string& name) { FileName = name; }

// RecordSize changes even when the name is empty, but such a call leaves Error and any open handle
// as they were.
bool tFile::Open(int32_t recSize) {
  RecordSize = recSize;
  if (FileName.empty()) return false;
  // A handle still open is released first: the descriptor and its share
  // reservation would otherwise linger with nobody to close them.
  Close();
  Error = Os.Open(FileName, FileMode, OsFile::Disposition::OpenExisting, Privacy);
  IsOpen = Error == kErrNone;
  return IsOpen;
}

bool tFile::Create(int32_t recSize) {
  RecordSize = recSize;
  if (FileName.empty()) return false;
  Close();
  Error = Os.Open(FileName, FileMode, OsFile::Disposition::CreateOrTruncate, Privacy);
  IsOpen = Error == kErrNone;
  return IsOpen;
}

bool tFile::CreateNew(int32_t recSize) {
  RecordSize = recSize;
  if (FileName.empty()) return false;
  Close();
  Error = Os.Open(FileName, FileMode, OsFile::Disposition::CreateNew, Privacy);
  IsOpen = Error == kErrNone;
  return IsOpen;
}

bool tFile::OpenOrCreate(int32_t recSize) { return Open(recSize) || Create(recSize); }

// The product is taken in 64 bits so a large count cannot overflow it. With 4-byte records and 10
// bytes left, a count of 3 requests 12 bytes, gets 10 and returns 2; the position then stands
// after the partial record.
int32_t tFile::BlockRead(void* buf, int32_t count) {
  int64_t bytes = RecordSize > 0 && count > 0 ? int64_t(count) * RecordSize : 0;
  int64_t got = bytes > 0 ? Os.Read(buf, size_t(bytes)) : 0;
  if (got < 0) got = 0;  // only "nothing at all" is recorded
  if (got == 0 && count > 0 && Error == kErrNone) Error = kErrReadNothing;
  return RecordSize > 0 ? int32_t(got / RecordSize) : 0;
}

int32_t tFile::BlockReadAt(int64_t recNo, void* buf, int32_t count) {
  int64_t bytes = RecordSize > 0 && count > 0 ? int64_t(count) * RecordSize : 0;
  int64_t got = bytes > 0 ? Os.ReadAt(buf, size_t(bytes), std::max<int64_t>(recNo, 0) * RecordSize) : 0;
  if (got < 0) got = 0;
  if (got == 0 && count > 0 && Error == kErrNone) Error = kErrReadNothing;
  return RecordSize > 0 ? int32_t(got / RecordSize) : 0;
}

int32_t tFile::BlockWrite(const void* buf, int32_t count) {
  int64_t bytes = RecordSize > 0 && count > 0 ? int64_t(count) * RecordSize : 0;
  int64_t put = bytes > 0 ? Os.Write(buf, size_t(bytes)) : 0;
  if (put < 0) put = 0;
  // A write records an error for any shortfall, where a read does so only when nothing arrived.
  if (put < bytes && Error == kErrNone) Error = kErrShortWrite;
  return RecordSize > 0 ? int32_t(put / RecordSize) : 0;
}

void tFile::Seek(int64_t recNo) {
  if (recNo < 0) recNo = 0;
  Os.Seek(recNo * std::max<int32_t>(RecordSize, 0));
}

int64_t tFile::FilePos() {
  if (RecordSize < 1) return 0;
  int64_t pos = Os.Position();
  return pos < 0 ? 0 : pos / RecordSize;
}

int64_t tFile::FileSize() {
  // The size comes from the descriptor's status; the position never moves.
  if (RecordSize < 1) return 0;
  int64_t size = Os.Size();
  return size < 0 ? 0 : size / RecordSize;
}

// Compares whole records, so a trailing partial record does not count as data; a record size below
// 1 makes both sides 0 and the answer true.
bool tFile::EndOfFile() { return FileSize() <= FilePos(); }

bool tFile::Erase() {
  Close();
  return !FileName.empty() && RemoveFile(FileName) == kErrNone;
}

bool tFile::Close() {
  if (IsOpen || Os.IsOpen()) Os.Close();
  IsOpen = false;
  return true;
}

int32_t tFile::IOResult() {
  int32_t e = Error;
  Error = kErrNone;
  return e;
}

void tFile::Flush() { Os.Sync(); }

uint32_t tFile::GetFileTime() {
  uint32_t stamp = 0;
  int e = Os.IsOpen() ? GetFileTimeOf(Os.Descriptor(), stamp) : GetFileTimeByName(FileName, stamp);
  return e == kErrNone ? stamp : 0;
}

void tFile::SetFileTime(uint32_t stamp) {
  if (Os.IsOpen())
    SetFileTimeOf(Os.Descriptor(), stamp);
  else
    SetFileTimeByName(FileName, stamp);
}

bool tFile::Rename(const std::string& newName) {
  bool moved = !FileName.empty() && !newName.empty() && RenamePath(FileName, newName) == kErrNone;
  // The new name is taken even when the rename fails; a caller that still wants the old file must
  // Assign it again.
  FileName = newName;
  return moved;
}

// Reads a chunk ahead, then seeks back to just after the line end. For "a\r\nb" p is 2, so the
// next read starts at byte 3. A CR ends the line only when the chunk holds no LF.
void tFile::ReadLine(std::string& s) {
  char buf[kMaxLine];
  int64_t start = Os.Position();
  int64_t got = Os.Read(buf, sizeof buf);
  if (got <= 0) {
    s.clear();
    if (Error == kErrNone) Error = kErrReadNothing;
    return;
  }
  s.assign(buf, size_t(got));
  size_t p = s.find('\n');
  if (p == std::string::npos) p = s.find('\r');
  if (p == std::string::npos) return;  // no line end: keep all, position stays after it
  s.resize(p + 1);
  Os.Seek(start + int64_t(p) + 1);
  // A lone CR is dropped here; for CR LF the LF has to go first before the CR in front of it
  // becomes the last character.
  if (!s.empty() && s.back() == '\r') s.pop_back();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
}

void tFile::WriteLine(const std::string& s) {
  std::string line = s + "\r\n";
  // The limit includes the line end: 253 characters keep both bytes, 254 keep only the CR, and 255
  // or more keep neither.
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  // One write at the end of the file: a line never mixes with the lines of
  // other processes appending to the same file.
  int64_t put = Os.Append(line.data(), line.size());
  if (put < int64_t(line.size()) && Error == kErrNone) Error = kErrShortWrite;
}

void tFile::WriteText(const std::string& s) {
  if (s.empty()) return;
  int64_t put = Os.Write(s.data(), s.size());
  if (put < int64_t(s.size()) && Error == kErrNone) Error = kErrShortWrite;
}
