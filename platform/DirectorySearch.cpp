/*
 * Splits a mask into a directory and a name pattern, then reads the directory entry by entry until
 * one passes both the pattern and the attribute filter. First sets up the stream, pattern and
 * attributes that Next works from, so it has to be called first. When the entries run out, Next
 * closes the stream, and further calls keep answering 18 until a new First.
 */
#include "platform/DirectorySearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "platform/FileTimes.h"
#include "platform/OsFile.h"

namespace {

bool GlobMatch(const char* n, const char* m) {
  // Iterative wildcard match with one backtrack point for the last "*".
  const char* starM = nullptr;
  const char* starN = nullptr;
  while (*n) {
    if (*m == '*') {
      starM = m++;
      starN = n;
    } else if (*m == '?' || (*m && FoldNameCase((unsigned char)*m) == FoldNameCase((unsigned char)*n))) {
      ++m;
      ++n;
    } else if (starM) {
      // On a mismatch the last star takes one more character and matching restarts just behind it.
      // For "a.b.c" and "*.c" the first dot leads to a mismatch at "b", so the star grows until it
      // covers "a.b".
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (*m == '*') ++m;
  return *m == '\0';
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (GlobMatch(name.c_str(), mask.c_str())) return true;
  // "README" passes "READ*.*" here: the name has no dot, so ".*" is cut off and "READ*" is tried.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
    return GlobMatch(name.c_str(), mask.substr(0, mask.size() - 2).c_str());
  return false;
}

int DirectorySearch::First(const std::string& mask, uint8_t attributes, SearchEntry& entry) {
  Dir.reset();
  Directory = ParentOf(mask);
  Pattern = mask.substr(Directory.size());
  // The directory is found without regard to letter case, as every path is.
  if (!Directory.empty()) Directory = ResolveNameCase(Directory);
  Attributes = attributes;
  if (Pattern.empty()) return kErrNoMoreFiles;
  Dir.reset(opendir(Directory.empty() ? "." : Directory.c_str()));
  if (!Dir) return errno == ENOENT || errno == ENOTDIR ? kErrPathNotFound : ErrnoToError(errno);
  return Next(entry);
}

int DirectorySearch::Next(SearchEntry& entry) {
  if (!Dir) return kErrNoMoreFiles;
  while (dirent* e = readdir(Dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!MatchesMask(name, Pattern)) continue;
    std::string full = Directory + name;
    struct stat st {};
    if (stat(full.c_str(), &st) != 0) continue;  // a dangling link is no entry
    uint8_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
    else attr |= kAttrArchive;
    if (name[0] == '.') attr |= kAttrHidden;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) attr |= kAttrSystem;
    if (access(full.c_str(), W_OK) != 0) attr |= kAttrReadOnly;
    // Normal, read-only and archive entries always match; the special ones
    // only when the caller asked for them.
    uint8_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
    // A folder (0x10) in a search for hidden entries (0x02) leaves 0x10 over and is skipped.
    if ((special & ~Attributes) != 0) continue;
    entry.Name = name;
    entry.Size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
    entry.Time = PackFileTime(st.st_mtim.tv_sec);
    entry.Attr = attr;
    return kErrNone;
  }
  Dir.reset();
  return kErrNoMoreFiles;
}
