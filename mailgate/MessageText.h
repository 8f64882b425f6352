// MessageTextType: one Internet message as zero-terminated text with CR LF
// line ends, in a buffer of 5 MiB of text plus the terminating zero. One
// buffer is made per collection run and cleared before each message; a
// clear zeroes only the bytes written since the last one, so a small
// message does not pay for 5 MiB of zeros.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/MessageSize.h"

// The byte after the text (at most kMessageTextLimit) is always zero.

class MessageTextType {
 public:
  MessageTextType() : Bytes(kMessageTextBytes, '\0') {}

  char* Data() { return Bytes.data(); }
  const char* Data() const { return Bytes.data(); }
  static constexpr size_t Capacity() { return kMessageTextBytes; }
  // The text up to its first zero byte.
  std::string_view Text() const {
    const void* zero = std::memchr(Bytes.data(), 0, Bytes.size());
    return {Bytes.data(), zero ? size_t(static_cast<const char*>(zero) - Bytes.data()) : kMessageTextLimit};
  }
  // Every byte from Used() on is zero.
  void Clear() {
    std::fill(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Written), '\0');
    Written = 0;
  }
  // Writers through Data() say how far they wrote (the high-water mark).
  void MarkWritten(size_t end) { Written = std::max(Written, std::min(end, Bytes.size())); }
  size_t Used() const { return Written; }

 private:
  std::vector<char> Bytes;
  size_t Written = 0;  // bytes before this may be non-zero
};
