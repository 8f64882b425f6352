// Share modes on Linux: every open takes shared open-file-description locks
// on four reserved bytes far beyond any data, one for each thing it does or
// forbids ("open for reading", "open for writing", "denies reading", "denies
// writing"), and then probes the bytes that would conflict with it. Because
// each opener takes its own bytes before it probes, of two conflicting
// openers racing each other at least the later prober sees the other one:
// both may be refused, never both granted. The locks live as long as the
// descriptor, so closing it (or the process ending) releases the share.
#include "platform/OsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/DiskFailure.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"

namespace {

constexpr off_t kShareBase = off_t(1) << 62;
constexpr off_t kOpenForReading = kShareBase + 0;
constexpr off_t kOpenForWriting = kShareBase + 1;
constexpr off_t kDeniesReading = kShareBase + 2;
constexpr off_t kDeniesWriting = kShareBase + 3;

constexpr OpenMode kShareDenyRead = 48;  // deny read, allow write (DOS value)

struct flock OneByte(short type, off_t offset, off_t length = 1) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  return fl;
}

bool LockingUnsupported(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS;
}

// Shared lock on one reserved byte: 0, -1 when the file system cannot hold
// locks on this descriptor (the share is then not enforced), or errno.
int TakeShare(int fd, off_t byte) {
  struct flock fl = OneByte(F_RDLCK, byte);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (LockingUnsupported(errno) || errno == EBADF || errno == EINVAL) return -1;
  return errno;
}

// Whether another open file description holds any lock on the bytes.
bool HeldElsewhere(int fd, off_t byte, off_t length = 1) {
  struct flock fl = OneByte(F_WRLCK, byte, length);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

int OpenFlagsFor(OpenMode access) {
  switch (access) {
    case kAccessRead: return O_RDONLY;
    case kAccessWrite: return O_WRONLY;
    default: return O_RDWR;
  }
}

bool ValidMode(OpenMode access, OpenMode share) {
  return access <= kAccessReadWrite &&
         (share == kShareExclusive || share == kShareDenyWrite || share == kShareDenyRead || share == kShareDenyNone);
}

bool ParentMissing(const std::string& path) {
  std::string dir = ParentOf(path);
  return !dir.empty() && !IsDirectory(dir);
}

}  // namespace

int ErrnoToError(int err) {
  switch (err) {
    case 0: return kErrNone;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return 8;  // not enough memory
    case EXDEV: return kErrNotSameDevice;
    case ETXTBSY: return kErrSharingViolation;
    case EAGAIN:
    case EDEADLK: return kErrLockViolation;
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS: return kErrInvalidFunction;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrShortWrite;
    case EIO: return 162;     // hardware failure
    case ESPIPE: return 156;  // seek error
    case EINVAL: return 87;   // invalid parameter
    default: return 1000 + err;
  }
}

OsFile::~OsFile() { Close(); }

OsFile::OsFile(OsFile&& other) noexcept : Fd(other.Fd), Access(other.Access) { other.Fd = -1; }

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    Close();
    Fd = other.Fd;
    Access = other.Access;
    other.Fd = -1;
  }
  return *this;
}

void OsFile::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

int OsFile::Open(const std::string& path, OpenMode mode, Disposition disposition, FilePrivacy privacy) {
  Close();
  OpenMode access = mode & 7;
  OpenMode share = mode & 0x70;
  if (!ValidMode(access, share)) return kErrInvalidAccess;
  if (path.empty()) return kErrFileNotFound;

  const bool create = disposition == Disposition::CreateOrTruncate;
  const bool createNew = disposition == Disposition::CreateNew;
  const bool isPrivate = privacy == FilePrivacy::Private;
  // A file that exists only under another letter case is the one meant, also
  // when it is to be replaced.
  std::string name = ResolveNameCase(path);
  int flags = O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0) | (createNew ? O_CREAT | O_EXCL : 0);
  // A private name is never followed as a link, and opening it does not
  // wait on whatever special file was planted there (checked below).
  if (isPrivate) flags |= O_NOFOLLOW | O_NONBLOCK;
  const mode_t permissions = isPrivate ? 0600 : 0666;

  // The descriptor is read-write whenever the permissions allow, so that it
  // can carry both shared share-bytes and exclusive region locks; the access
  // of the mode is enforced by Read and Write.
  int fd = ::open(name.c_str(), flags | O_RDWR, permissions);
  if (fd < 0 && access != kAccessReadWrite && !createNew && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
    fd = ::open(name.c_str(), flags | OpenFlagsFor(access), permissions);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT && ParentMissing(name)) return kErrPathNotFound;
    if (isPrivate && err == ELOOP) return kErrAccessDenied;  // a link in a private file's place
    return ErrnoToError(err);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (isPrivate && !S_ISREG(st.st_mode))) {
    ::close(fd);
    return kErrAccessDenied;
  }
  if (isPrivate) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  if (int err = Reserve(fd, access, share); err != kErrNone) return err;

  // Only now that the share is granted may an existing file be emptied.
  if (create && st.st_size != 0 && ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return ErrnoToError(err);
  }
  Fd = fd;
  Access = access;
  return kErrNone;
}

int OsFile::Reserve(int fd, OpenMode access, OpenMode share) {
  const bool reads = access != kAccessWrite;
  const bool writes = access != kAccessRead;
  const bool deniesRead = share == kShareExclusive || share == kShareDenyRead;
  const bool deniesWrite = share == kShareExclusive || share == kShareDenyWrite;

  // Own bytes first, then the probes (see the top of this file).
  const std::pair<bool, off_t> own[] = {
      {reads, kOpenForReading}, {writes, kOpenForWriting}, {deniesRead, kDeniesReading}, {deniesWrite, kDeniesWriting}};
  for (auto [wanted, byte] : own) {
    if (!wanted) continue;
    int r = TakeShare(fd, byte);
    if (r < 0) return kErrNone;  // the file system cannot hold the share
    if (r > 0) {
      ::close(fd);
      return ErrnoToError(r);
    }
  }
  const std::pair<bool, off_t> conflicts[] = {{reads, kDeniesReading},
                                              {writes, kDeniesWriting},
                                              {deniesRead, kOpenForReading},
                                              {deniesWrite, kOpenForWriting}};
  for (auto [applies, byte] : conflicts) {
    if (applies && HeldElsewhere(fd, byte)) {
      ::close(fd);
      return kErrSharingViolation;
    }
  }
  return kErrNone;
}

int OsFile::OpenUnnamed(const std::string& directory, OpenMode mode) {
  Close();
  OpenMode access = mode & 7;
  OpenMode share = mode & 0x70;
  if (!ValidMode(access, share)) return kErrInvalidAccess;
  std::string dir = directory.empty() ? std::string(".") : directory;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Kernels and file systems without unnamed files answer one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kErrInvalidFunction;
    return ErrnoToError(errno);
  }
  if (int err = Reserve(fd, access, share); err != kErrNone) return err;
  Fd = fd;
  Access = access;
  return kErrNone;
}

int OsFile::GiveName(const std::string& path) {
  if (Fd < 0) return kErrInvalidHandle;
  // Through /proc: naming a descriptor directly (AT_EMPTY_PATH) needs a
  // privilege that the magic link does not. link() never replaces a name.
  std::string self = "/proc/self/fd/" + std::to_string(Fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return kErrNone;
  int err = errno;
  // No /proc, or a file system without hard links.
  if (err == ENOENT || err == EPERM || err == EOPNOTSUPP || err == EMLINK) return kErrInvalidFunction;
  if (err != EEXIST) NoteDiskFailureAt("creating", path, err);
  return ErrnoToError(err);
}

bool OsFile::IsNamed(const std::string& path) const {
  struct stat held {}, named {};
  return Fd >= 0 && fstat(Fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

namespace {

// Moves count bytes with step(bytesDoneSoFar), one read() or write() a call,
// until all are done, the file ends, or an error stops it: the bytes moved,
// or minus the error code when nothing could be moved at all.
template <typename Step>
int64_t Transfer(size_t count, Step step) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      return -ErrnoToError(errno);
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

}  // namespace

int64_t OsFile::Read(void* buf, size_t count) {
  if (Fd < 0) return -kErrInvalidHandle;
  if (Access == kAccessWrite) return -kErrAccessDenied;
  return Transfer(count, [&](size_t done) { return ::read(Fd, static_cast<char*>(buf) + done, count - done); });
}

int64_t OsFile::ReadAt(void* buf, size_t count, int64_t offset) {
  if (Fd < 0) return -kErrInvalidHandle;
  if (Access == kAccessWrite) return -kErrAccessDenied;
  if (offset < 0) return -kErrInvalidFunction;
  return Transfer(count, [&](size_t done) {
    return ::pread(Fd, static_cast<char*>(buf) + done, count - done, off_t(offset + int64_t(done)));
  });
}

int64_t OsFile::Write(const void* buf, size_t count) {
  if (Fd < 0) return -kErrInvalidHandle;
  if (Access == kAccessRead) return -kErrAccessDenied;
  int err = 0;
  int64_t n = Transfer(count, [&](size_t done) {
    ssize_t r = ::write(Fd, static_cast<const char*>(buf) + done, count - done);
    if (r < 0 && errno != EINTR) err = errno;
    return r;
  });
  if (err != 0) NoteDiskFailure("writing", Fd, err);
  return n;
}

int64_t OsFile::Append(const void* buf, size_t count) {
  if (Fd < 0) return -kErrInvalidHandle;
  if (Access == kAccessRead) return -kErrAccessDenied;
  // With O_APPEND the kernel finds the end and writes under the file's own
  // lock, so one write() lands whole behind whatever other processes wrote.
  // The flag is switched on for this one call only: it belongs to our own
  // open file description, which no other descriptor shares.
  int flags = fcntl(Fd, F_GETFL);
  if (flags < 0) return -ErrnoToError(errno);
  if (fcntl(Fd, F_SETFL, flags | O_APPEND) != 0) return -ErrnoToError(errno);
  ssize_t n;
  do {
    n = ::write(Fd, buf, count);
  } while (n < 0 && errno == EINTR);
  int err = errno;
  fcntl(Fd, F_SETFL, flags);
  if (n < 0) NoteDiskFailure("writing", Fd, err);
  return n < 0 ? -ErrnoToError(err) : int64_t(n);
}

int OsFile::Seek(int64_t offset) {
  if (Fd < 0) return kErrInvalidHandle;
  return ::lseek(Fd, off_t(offset), SEEK_SET) < 0 ? ErrnoToError(errno) : kErrNone;
}

int64_t OsFile::Position() const {
  if (Fd < 0) return -kErrInvalidHandle;
  off_t pos = ::lseek(Fd, 0, SEEK_CUR);
  return pos < 0 ? -ErrnoToError(errno) : int64_t(pos);
}

int64_t OsFile::Size() const {
  if (Fd < 0) return -kErrInvalidHandle;
  struct stat st {};
  return fstat(Fd, &st) != 0 ? -ErrnoToError(errno) : int64_t(st.st_size);
}

int OsFile::Sync() {
  if (Fd < 0) return kErrInvalidHandle;
  if (fsync(Fd) == 0) return kErrNone;
  const int err = errno;
  NoteDiskFailure("flushing", Fd, err);
  return ErrnoToError(err);
}

int OsFile::LockRange(int64_t offset, int64_t length, int waitMs) {
  if (Fd < 0) return kErrInvalidHandle;
  // A range of no bytes locks nothing (for fcntl a length of 0 would mean
  // "to the end of the file and beyond").
  if (length <= 0) return kErrNone;
  // An exclusive lock needs a writable descriptor; a file we may only read
  // takes a shared one, which still keeps every writer's lock out.
  short type = Access == kAccessRead && (fcntl(Fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  const uint64_t deadline = MonotonicMilliseconds() + uint64_t(std::max(waitMs, 0));
  int pauseMs = 1;
  for (;;) {
    struct flock fl = OneByte(type, off_t(offset), off_t(length));
    if (fcntl(Fd, F_OFD_SETLK, &fl) == 0) return kErrNone;
    int err = errno;
    if (LockingUnsupported(err)) return kErrNone;
    if (err != EAGAIN && err != EACCES && err != EINTR) return ErrnoToError(err);
    uint64_t now = MonotonicMilliseconds();
    if (now >= deadline) return kErrLockViolation;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(pauseMs, deadline - now)));
    pauseMs = std::min(pauseMs * 2, 8);
  }
}

bool OsFile::RangeLockedElsewhere(int64_t offset, int64_t length) const {
  if (Fd < 0 || length <= 0) return false;
  return HeldElsewhere(Fd, off_t(offset), off_t(length));
}

int OsFile::TryLockRange(int64_t offset, int64_t length) {
  if (Fd < 0) return kErrInvalidHandle;
  if (length <= 0) return kErrNone;
  struct flock fl = OneByte(F_WRLCK, off_t(offset), off_t(length));
  if (fcntl(Fd, F_OFD_SETLK, &fl) == 0) return kErrNone;
  int err = errno;
  if (LockingUnsupported(err)) return kErrInvalidFunction;
  if (err == EAGAIN || err == EACCES) return kErrLockViolation;
  return ErrnoToError(err);
}

int OsFile::UnlockRange(int64_t offset, int64_t length) {
  if (Fd < 0) return kErrInvalidHandle;
  if (length <= 0) return kErrNone;
  struct flock fl = OneByte(F_UNLCK, off_t(offset), off_t(length));
  if (fcntl(Fd, F_OFD_SETLK, &fl) == 0) return kErrNone;
  return LockingUnsupported(errno) ? kErrNone : ErrnoToError(errno);
}
