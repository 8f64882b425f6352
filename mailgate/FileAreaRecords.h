// On-disk records of the file areas and their databases, as the BBS writes
// them (little-endian, packed):
//   files.ra        one FilesRecord of 168 bytes per file area; the gateway
//                   reads the area number and the directory, every other byte
//                   is carried unread;
//   files.rdx       one 16-bit record number (from 1) per area number, the
//                   entry of area A the A-th;
//   hdr/fdbN.hdr    one FilesHdrRecord of 194 bytes per stored file;
//   idx/fdbN.idx    one FilesIdxRecord of 41 bytes per header, same order;
//   txt/fdbN.txt    zero-terminated texts (long file names) addressed by
//                   their byte offset; offset 0 is never referred to.
// N is the file area's number in decimal; the three folders lie in the
// system's file base path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/LittleEndian.h"

struct FilesRecord {
  le16 AreaNum;              // 0: the file area's number
  uint8_t Gap2[44];          // 2: fields the gateway does not read
  PString<40> FilePath;      // 46: the directory the area's files are in
  uint8_t Gap87[81];         // 87
};
static_assert(sizeof(FilesRecord) == 168);
static_assert(offsetof(FilesRecord, AreaNum) == 0);
static_assert(offsetof(FilesRecord, FilePath) == 46);

constexpr int32_t kFdbNone = -1;       // "no value" of the 32-bit fields below
constexpr uint32_t kFdbNoCrc = 0xFFFFFFFF;  // index CRC of an empty keyword
constexpr int kFdbKeywords = 5;

struct FilesHdrRecord {
  PString<12> Name;                    // 0: file name, its first 12 characters
  le32 Size;                           // 13: file size in bytes
  sle32 Crc32;                         // 17: -1 (not computed)
  PString<35> Uploader;                // 21: who stored it ("QorNEWS")
  le32 UploadDate;                     // 57: packed date and time of the upload
  le32 FileDate;                       // 61: packed last-write date and time
  le32 LastDownload;                   // 65: the upload date again
  uint8_t Gap69[19];                   // 69: zero
  PString<15> Keyword[kFdbKeywords];   // 88: search words, left empty
  uint8_t Gap168[2];                   // 168: zero
  sle32 LongDescOffset;                // 170: -1; copied into the index record
  sle32 LongNameOffset;                // 174: offset of the full name in the text file, -1 when short
  uint8_t Gap178[16];                  // 178: zero
};
static_assert(sizeof(FilesHdrRecord) == 194);
static_assert(offsetof(FilesHdrRecord, Size) == 13);
static_assert(offsetof(FilesHdrRecord, Crc32) == 17);
static_assert(offsetof(FilesHdrRecord, Uploader) == 21);
static_assert(offsetof(FilesHdrRecord, UploadDate) == 57);
static_assert(offsetof(FilesHdrRecord, FileDate) == 61);
static_assert(offsetof(FilesHdrRecord, LastDownload) == 65);
static_assert(offsetof(FilesHdrRecord, Keyword) == 88);
static_assert(offsetof(FilesHdrRecord, LongDescOffset) == 170);
static_assert(offsetof(FilesHdrRecord, LongNameOffset) == 174);

struct FilesIdxRecord {
  PString<12> Name;                    // 0: the header's file name field
  le32 UploadDate;                     // 13: the header's upload date
  le32 KeywordCrc[kFdbKeywords];       // 17: upper-case name CRC of each keyword, all ones when empty
  sle32 LongDescOffset;                // 37: the header's value at offset 170
};
static_assert(sizeof(FilesIdxRecord) == 41);
static_assert(offsetof(FilesIdxRecord, UploadDate) == 13);
static_assert(offsetof(FilesIdxRecord, KeywordCrc) == 17);
static_assert(offsetof(FilesIdxRecord, LongDescOffset) == 37);
