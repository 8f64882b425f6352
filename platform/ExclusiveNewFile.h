// A file that this process alone makes: created only when its name is free
// (any directory entry, a dangling symbolic link included, counts as taken)
// and never through a symbolic link (O_CREAT|O_EXCL|O_NOFOLLOW). Used for
// files whose names come from outside, such as mail attachments, and for
// private work files. Results are the suite's error numbers, 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The name is taken already (the operating system's "file exists").
constexpr int kErrFileExists = 80;

class ExclusiveNewFile {
 public:
  ExclusiveNewFile() = default;
  ~ExclusiveNewFile();
  ExclusiveNewFile(const ExclusiveNewFile&) = delete;
  ExclusiveNewFile& operator=(const ExclusiveNewFile&) = delete;

  // Makes path with the permission bits perms (before the umask); 80 when
  // the name is taken, or another error number.
  int Create(const std::string& path, unsigned perms);
  bool IsOpen() const { return Fd >= 0; }
  // Takes all count bytes (through a buffer of its own); 0, or the error
  // number (101 when the disk took fewer bytes). Once a write failed, every
  // later one fails too.
  int Write(const void* buf, size_t count);
  // Writes what is buffered, forces it to disk (unless it is a scratch file
  // that lives only for the run) and closes; 0, or the first error met since
  // Create.
  enum class Durability { ToDisk, Scratch };
  int Close(Durability durability = Durability::ToDisk);

 private:
  int Flush();

  int Fd = -1;
  int FirstError = 0;
  std::vector<char> Buffer;  // bytes not written yet
};
