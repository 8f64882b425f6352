// The read buffer of a connection: a plain linear buffer (not a ring) of
// bytes received but not yet handed to the caller. Unread bytes are
// Data()[Start() .. Start() + UsedBytes() - 1]; Start + UsedBytes never
// exceeds the capacity.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class ReceiveBuffer {
 public:
  explicit ReceiveBuffer(int capacity);

  int Capacity() const { return int(Bytes.size()); }
  int Start() const { return First; }
  int UsedBytes() const { return Count; }
  int FreeBytes() const { return Capacity() - Count; }
  const char* Data() const { return Bytes.data(); }
  // The unread bytes, valid until the next Put, Get or Skip.
  std::string_view Unread() const { return {Bytes.data() + First, size_t(Count)}; }

  // Appends up to count bytes (what does not fit is dropped); returns the
  // number stored. Unread bytes move to the front when the tail has no room.
  int Put(const char* source, int count);
  // Copies up to count unread bytes to dest, consuming them when remove is
  // Consume; returns the number copied.
  enum class GetMode { Look, Consume };
  int Get(char* dest, int count, GetMode mode);
  // Consumes up to count unread bytes without copying them.
  void Skip(int count);
  void Clear() { Count = 0; }
  // 1-based position of the first unread byte equal to b, or -1.
  int FindInBuffer(char b) const;

 private:
  std::vector<char> Bytes;  // the data, zero-filled when made
  int First = 0;            // index of the first unread byte
  int Count = 0;            // number of unread bytes
};
