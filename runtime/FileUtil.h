// Operations on whole named files, built on the file object and its shared
// layer: block reads and writes at an offset, zero extension, random names,
// directory paths, mass erasure, copies, moves to another file system, sizes
// and dates, and unique temporary directories. None of them reports on the
// screen or in the log; each returns a code, a Boolean or an empty name.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/FileObject.h"

enum class KeepTime : bool { No, Yes };    // CopyFile: give the copy the source's write time
enum class RemoveDir : bool { No, Yes };   // EraseFiles: remove the directory afterwards

// Count bytes of Name from byte Offset into Buf: 0 (fewer bytes is no error),
// 8888 when the file does not exist, or the file layer's code (100 when
// nothing at all could be read).
int ReadBlockAt(const std::string& Name, void* Buf, int32_t Count, int64_t Offset);
int ReadBlock(const std::string& Name, void* Buf, int32_t Count);
// Count bytes at byte Offset, creating the file when it does not exist; 101
// on a short write.
int WriteBlockAt(const std::string& Name, const void* Buf, int32_t Count, int64_t Offset);
int WriteBlock(const std::string& Name, const void* Buf, int32_t Count);
// Appends zero bytes until the file is at least Size bytes long (creating it
// when missing); a longer file is left alone. 10 when no buffer is available.
int ExtendFile(const std::string& Name, int64_t Size);

// Dir with a separator, eight letters or digits, "." and three more. The name
// is not checked against existing files.
std::string RandomFileName(const std::string& Dir);
// Creates every missing directory along Path; whether it exists afterwards.
bool MakeDirectoryPath(const std::string& Path);

bool EraseFile(const std::string& Name);  // true when deleted
// Erases every file (not directory) that Mask matches in Mask's directory;
// with RemoveDir::Yes also removes that directory. Failures are ignored.
void EraseFiles(const std::string& Mask, RemoveDir Remove);

// Copies Src over Dst in blocks of BlockSize bytes; true only when every byte
// arrived. A failed copy leaves no partial Dst behind.
bool CopyFile(const std::string& Src, const std::string& Dst, KeepTime Keep, int32_t BlockSize);
// Moves the file of F to NewName: a rename on the same file system, else a
// copy (never over an existing file) and an erase of the original. F ends
// closed and named after the new path, or its old name when the move failed.
// A null F counts as moved.
bool MoveFile(tFile* F, const std::string& NewName);
// The same for a file used as a plain name holder: no result, F takes the new
// name even when the move failed, and a source that cannot be erased after a
// copy is an I/O fault (std::system_error) that ends the program through the
// fatal-error report.
void MoveFileVar(tFile& F, const std::string& NewName);

int64_t FileSizeOf(const std::string& Name, int32_t RecSize);  // in records; 0 when unreadable
// Packed last-write stamp; 0x00219800 (1 January 1980, 19:00:00) when the
// file cannot be opened.
uint32_t FileDateOf(const std::string& Name);
constexpr uint32_t kNoFileDate = 0x00219800;

// Creates Dir/HHIISSHH.Seq (time of day to the hundredth) and returns its
// full path, or an empty name when it cannot be made or already exists.
std::string MakeTempDirectory(const std::string& Dir, int32_t Seq);
// Whether two names lead to the same file (links and "./" spellings included).
bool SameFile(const std::string& a, const std::string& b);
// The full path MakeTempDirectory would try now, without making it.
std::string TempDirectoryPath(const std::string& Dir, int32_t Seq);
