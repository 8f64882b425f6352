#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/DiskFailure.h"
#include "platform/ErrorCodes.h"
#include "platform/OsFile.h"

// ASCII letters and the code-page 437 pairs.
unsigned char FoldNameCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  switch (c) {
    case 0x81: return 0x9A;
    case 0x82: return 0x90;
    case 0x84: return 0x8E;
    case 0x86: return 0x8F;
    case 0x87: return 0x80;
    case 0x91: return 0x92;
    case 0x94: return 0x99;
    case 0xA4: return 0xA5;
    default: return c;
  }
}

namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

// Both sides are folded to upper case, so 0x84 equals 0x8E; folding never changes the length, so
// names of different size cannot match.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldNameCase((unsigned char)a[i]) != FoldNameCase((unsigned char)b[i])) return false;
  return true;
}

// "sub/a.txt" gives "sub/" and "a.txt" gives "", so the result plus the name always rebuilds the
// path.
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int StatPath(const std::string& path, FileStatus& status) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ErrnoToError(errno);
  status.IsDirectory = S_ISDIR(st.st_mode);
  status.ReadOnly = access(path.c_str(), W_OK) != 0;
  status.Size = st.st_size;
  status.ModifiedTime = st.st_mtim.tv_sec;
  return kErrNone;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RemoveFile(const std::string& path) {
  return unlink(ResolveNameCase(path).c_str()) == 0 ? kErrNone : ErrnoToError(errno);
}

int RenamePath(const std::string& from, const std::string& to) {
  std::string source = ResolveNameCase(from);
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kErrNone;
  if (errno != EINVAL && errno != ENOSYS) {
    if (errno != EEXIST) NoteDiskFailureAt("renaming", source, errno);
    return ErrnoToError(errno);
  }
  // A file system without RENAME_NOREPLACE: hard-link then unlink keeps the
  // rule that an existing target is never replaced.
  if (link(source.c_str(), to.c_str()) == 0) {
    unlink(source.c_str());
    return kErrNone;
  }
  if (errno == EEXIST || errno == EXDEV) return ErrnoToError(errno);
  if (PathExists(to)) return kErrAccessDenied;
  return rename(source.c_str(), to.c_str()) == 0 ? kErrNone : ErrnoToError(errno);
}

int MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 ? kErrNone : ErrnoToError(errno);
}

int RemoveDirectory(const std::string& path) {
  return rmdir(path.c_str()) == 0 ? kErrNone : ErrnoToError(errno);
}

std::string CurrentDirectory() {
  // With a null buffer getcwd allocates the result itself, so it has to be released with free.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  return cwd ? std::string(cwd.get()) : std::string();
}

int ChangeDirectory(const std::string& path) {
  return chdir(path.c_str()) == 0 ? kErrNone : ErrnoToError(errno);
}

namespace {

// The entry of directory dir (empty: the current one) whose name equals name
// without regard to letter case; of several, the lowest in byte order, so
// that the choice does not depend on the order of the directory. Empty when
// there is none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) return std::string();
  std::string best;
  while (dirent* e = readdir(d.get())) {
    if (SameNameIgnoringCase(e->d_name, name) && (best.empty() || best > e->d_name)) best = e->d_name;
  }
  return best;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ResolveNameCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  // A directory named with its separator: the directory itself is looked up.
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  if (end + 1 < path.size()) return ResolveNameCase(path.substr(0, end + 1)) + path.substr(end + 1);
  std::string dir = ParentOf(path);
  const std::string name = path.substr(dir.size());
  // The directories on the way are matched the same way, from the deepest
  // one that exists as written: a name as written wins over another case.
  if (!dir.empty() && !Exists(dir)) {
    std::string resolved = ResolveNameCase(dir);
    if (resolved == dir) return path;  // nothing on the way exists in any case
    dir = resolved;
    if (Exists(dir + name)) return dir + name;
  }
  if (name == "." || name == "..") return dir + name;
  std::string found = FindIgnoringCase(dir, name);
  return found.empty() ? dir + name : dir + found;
}
