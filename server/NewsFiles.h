// Small file helpers of the news server: a descriptor closed on every
// path, and a whole file read into memory.
#pragma once

#include <unistd.h>

#include <string>

struct FileDescriptor {
  int Fd = -1;
  explicit FileDescriptor(int fd) : Fd(fd) {}
  ~FileDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// The whole content of Name; false with the system's error number in Error.
bool ReadFileBytes(const std::string& Name, std::string& Bytes, int& Error);
