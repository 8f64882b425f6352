/*
 * Holds received bytes in an array of fixed size until the caller takes them, oldest first. First
 * and Count mark the unread stretch: Put extends its end, while Get copies from its start and
 * leaves the consuming to Skip. Bytes are moved only when Put finds too little room behind them.
 */
#include "net/ReceiveBuffer.h"

#include <algorithm>
#include <cstring>

ReceiveBuffer::ReceiveBuffer(int capacity) : Bytes(size_t(std::max(capacity, 0)), '\0') {}

int ReceiveBuffer::Put(const char* source, int count) {
  if (count < 0) return 0;
  // With capacity 8, First 4 and Count 2, putting 5 bytes would end at 11, so the two unread bytes
  // move to 0 and the new ones follow at 2.
  if (First + Count + count > Capacity()) {
    std::memmove(Bytes.data(), Bytes.data() + First, size_t(Count));
    First = 0;
  }
  int n = std::min(count, FreeBytes());
  if (n > 0) std::memcpy(Bytes.data() + First + Count, source, size_t(n));
  Count += n;
  return n;
}

int ReceiveBuffer::Get(char* dest, int count, GetMode mode) {
  if (count < 0) return 0;
  int n = std::min(count, Count);
  if (n > 0) std::memcpy(dest, Bytes.data() + First, size_t(n));
  if (mode == GetMode::Consume) Skip(n);
  return n;
}

void ReceiveBuffer::Skip(int count) {
  const int n = std::clamp(count, 0, Count);
  Count -= n;
  // An emptied buffer starts over at 0, which gives the next Put the whole capacity without a
  // move.
  First = Count == 0 ? 0 : First + n;
}

int ReceiveBuffer::FindInBuffer(char b) const {
  const char* begin = Bytes.data() + First;
  const void* hit = std::memchr(begin, b, size_t(Count));
  return hit ? int(static_cast<const char*>(hit) - begin) + 1 : -1;
}
