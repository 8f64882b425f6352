// The read buffer of a connection: a plain linear buffer (not a ring) of
// bytes received but not yet handed to the caller. Unread bytes are
// Data()[Start() .. Start() + UsedBytes() - 1]; Start + UsedBytes never
// exceeds the capacity.
#pragma once

#include <cstddef>
#include <vector>

class ReceiveBuffer {
 public:
  explicit ReceiveBuffer(int capacity);

  int Capacity() const { return int(Bytes.size()); }
  int Start() const { return First; }
  int UsedBytes() const { return Count; }
  int FreeBytes() const { return Capacity() - Count; }
  const char* Data() const { return Bytes.data(); }

  // Appends up to count bytes (what does not fit is dropped); returns the
  // number stored. Unread bytes move to the front when the tail has no room.
  int Put(const char* source, int count);
  // Copies up to count unread bytes to dest, consuming them when remove is
  // Consume; returns the number copied.
  enum class GetMode { Look, Consume };
  int Get(char* dest, int count, GetMode mode);
  void Clear() { Count = 0; }
  // 1-based position of the first unread byte equal to b, or -1.
  int FindInBuffer(char b) const;

 private:
  std::vector<char> Bytes;  // the data, zero-filled when made
  int First = 0;            // index of the first unread byte
  int Count = 0;            // number of unread bytes
};
