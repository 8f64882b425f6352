// Path operations on the host file system, with the suite's error numbers:
// existence and status, deletion, renames that never replace a target (a move
// to another file system is error 17, the "other drive" case), directories,
// and the case-blind name lookup for files that came from a DOS-style system.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct FileStatus {
  bool IsDirectory = false;
  bool ReadOnly = false;      // we may not write it
  int64_t Size = 0;           // bytes
  time_t ModifiedTime = 0;    // last write, seconds since 1970
};

// 0 and the status of path (links followed), or the error number.
int StatPath(const std::string& path, FileStatus& status);
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

int RemoveFile(const std::string& path);
// Moves from to to; an existing target is refused (5), another file system
// gives 17.
int RenamePath(const std::string& from, const std::string& to);
int MakeDirectory(const std::string& path);
int RemoveDirectory(const std::string& path);
std::string CurrentDirectory();  // empty when it cannot be read
int ChangeDirectory(const std::string& path);

// Every component of path looked up without regard to letter case: path
// itself when it exists as written; otherwise each component that exists as
// written is kept (so the name as written wins when both cases exist) and
// each other one becomes the directory's entry whose name matches (the
// lowest in byte order of several). A missing component keeps its case, and
// so does everything after it, in the directories found before it: a file
// or directory created under the result lands in the existing directories.
std::string ResolveNameCase(const std::string& path);

// Whether two names are equal ignoring letter case (ASCII and the code-page
// 437 pairs the BBS folds).
bool SameNameIgnoringCase(const std::string& a, const std::string& b);
unsigned char FoldNameCase(unsigned char c);  // one byte to its upper-case form

// Directory part of path including its final '/', empty when there is none.
std::string ParentOf(const std::string& path);
