// File area lookup (files.ra with its .rdx index) and the writer of a file
// area's database (FdbFileObj: the header, index and text files of
// FileAreaRecords.h).
//
// Crash safety and concurrency: a new entry is written only while bytes 0 to
// 193 of the header file are locked, the lock the BBS nodes take too; under
// that one lock the long name is appended to the text file, then the header,
// then its index record. A writer killed between the header and the index
// leaves one header more than index records; the next writer, under the lock,
// first cuts a torn record off the end of either file and builds the missing
// index records from their headers, so the index never describes the wrong
// header. Missing files are created, never an existing one replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mailgate/FileAreaRecords.h"
#include "runtime/FileObject.h"

constexpr const char* kAttachmentUploader = "QorNEWS";
constexpr size_t kMaxLongFileName = 254;

// The file area record of area number FileArea; false (Rec all zero) when
// files.ra cannot be opened or holds no record of that area.
bool ReadFileArea(int32_t FileArea, FilesRecord& Rec);
// The area's directory with a trailing separator; empty when none is set.
std::string FileAreaDirectory(const FilesRecord& Rec);

enum class FdbFile { Header, Index, Text };
// FileBasePath, the extension word, a separator, "fdb", N, "." and the
// extension word again (hdr/fdb5.hdr for area 5).
std::string FileDatabasePath(uint16_t AreaNum, FdbFile Which);

// Whether a stored name needs the text file: more than 12 characters, a ","
// or a blank, more than 3 characters after its first ".", or a second ".".
bool IsLongFileName(const std::string& Name);

// The header the gateway writes for a stored file, and the index record
// built from a header.
FilesHdrRecord MakeFileHeader(const std::string& Name, uint32_t Size, uint32_t FileDate, uint32_t UploadDate);
FilesIdxRecord MakeFileIndex(const FilesHdrRecord& Hdr);

// One file area's database, open for appending entries.
class FdbFileObj {
 public:
  FdbFileObj() = default;
  ~FdbFileObj();
  FdbFileObj(const FdbFileObj&) = delete;
  FdbFileObj& operator=(const FdbFileObj&) = delete;

  // Opens the three files of area AreaNum, creating those that are missing
  // (their folders are not made); 0 when the header and index files are open.
  int32_t Open(uint16_t AreaNum);
  // Appends Entry (its LongNameOffset filled in here) with its index record,
  // and LongName to the text file when it is not empty; 0 when all of it was
  // written, 5 when the header lock could not be had (nothing written).
  int32_t AddEntry(FilesHdrRecord Entry, const std::string& LongName);
  // The same, unless an entry of the same name and size is listed already
  // (a retry of an interrupted store): 0 when it is listed now.
  int32_t AddEntryOnce(FilesHdrRecord Entry, const std::string& LongName);
  void Close();

 private:
  int32_t Repair();
  int32_t AddLocked(FilesHdrRecord& Entry, const std::string& LongName);
  bool ListsLocked(const FilesHdrRecord& Entry, const std::string& LongName);
  int32_t AppendLongName(const std::string& LongName, int32_t& Offset);

  std::unique_ptr<tFile> Hdr, Idx, Txt;
};

// Enters StoredName, a file in the area's directory, into the area's
// database as uploaded now by "QorNEWS"; 0 when the entry was written.
int32_t AddFileEntry(const FilesRecord& FileArea, const std::string& StoredName);
// The same, unless the database lists StoredName with its size already.
int32_t AddFileEntryOnce(const FilesRecord& FileArea, const std::string& StoredName);
