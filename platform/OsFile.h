// One open file descriptor with its share-mode reservation. Sharing rules are
// emulated with open-file-description locks on reserved bytes far beyond any
// data, so they hold between processes and between threads alike. Results are
// the suite's error numbers (platform/ErrorCodes.h), 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/OpenMode.h"

class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(OsFile&& other) noexcept;
  OsFile& operator=(OsFile&& other) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // CreateNew makes a file that does not exist yet and answers 5 when it
  // does: of several processes creating the same file only one succeeds.
  enum class Disposition { OpenExisting, CreateOrTruncate, CreateNew };

  // Opens (or creates) path with the access and sharing of mode. A conflicting
  // opener elsewhere gives 32; a missing file 2, a missing directory 3. A
  // private file is created 0600, and a link or a non-plain file in its
  // place gives 5 (see FilePrivacy).
  int Open(const std::string& path, OpenMode mode, Disposition disposition,
           FilePrivacy privacy = FilePrivacy::Shared);
  // Makes a new file in directory that has no name yet (it vanishes with the
  // descriptor unless GiveName names it), so that it can be made ready -
  // locked, written - before anyone can see it. 1 when the file system
  // cannot make such files.
  int OpenUnnamed(const std::string& directory, OpenMode mode);
  // Names the file held: 0, 5 when something of that name exists already
  // (it is never replaced, and a link in its place is not followed), 1 when
  // the file system cannot give a file a second name.
  int GiveName(const std::string& path);
  void Close();
  bool IsOpen() const { return Fd >= 0; }
  int Descriptor() const { return Fd; }

  // Byte I/O at the current position; a result below 0 is minus an error code.
  int64_t Read(void* buf, size_t count);
  // Reads at offset without moving the current position (one pread): the
  // readers of shared bases need no seek before each read.
  int64_t ReadAt(void* buf, size_t count, int64_t offset);
  int64_t Write(const void* buf, size_t count);
  // Appends in one write at the end of the file, whatever other processes do.
  int64_t Append(const void* buf, size_t count);
  int Seek(int64_t offset);
  int64_t Position() const;
  int64_t Size() const;
  int Sync();
  // True while path still names the file this descriptor holds (a rename or
  // delete by another process may have taken the name away since the open).
  bool IsNamed(const std::string& path) const;

  // One attempt at an exclusive lock of the byte range, waiting up to
  // waitMs for a conflicting holder to let go: 0, 33 while still held, or
  // another error. A file system that cannot lock answers 0.
  int LockRange(int64_t offset, int64_t length, int waitMs);
  int UnlockRange(int64_t offset, int64_t length);
  // Whether another open file holds a lock on any byte of the range; takes
  // no lock itself, so it works on a file opened for reading only.
  bool RangeLockedElsewhere(int64_t offset, int64_t length) const;
  // One attempt at that lock without waiting that tells a file system
  // without locks apart: 0, 33 while another holds it, 1 when the file
  // system cannot lock.
  int TryLockRange(int64_t offset, int64_t length);

 private:
  // Takes the share reservation of mode on the fresh descriptor fd: 0, or
  // the error that refuses the open (fd is then closed).
  int Reserve(int fd, OpenMode access, OpenMode share);

  int Fd = -1;
  OpenMode Access = kAccessReadWrite;  // access part of the mode, enforced by Read/Write/Append
};

// errno onto the suite's error numbers of platform/ErrorCodes.h (ENOENT 2, ENOTDIR 3, EMFILE 4, EACCES 5 ...).
int ErrnoToError(int err);
