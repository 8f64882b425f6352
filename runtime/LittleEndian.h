// Field types for on-disk records: every BBS file is little-endian and packed,
// so records are declared as structs of these byte-array types, whose size and
// alignment are exactly their width. Records built from them can be copied to
// and from disk as they stand on any host.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <typename T, size_t N>
struct LittleEndianInt {
  uint8_t Bytes[N] = {};

  LittleEndianInt() = default;
  LittleEndianInt(T value) { Set(value); }  // NOLINT: implicit on purpose
  LittleEndianInt& operator=(T value) {
    Set(value);
    return *this;
  }
  operator T() const { return Get(); }  // NOLINT

  T Get() const {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = 0; i < N; ++i) v |= U(Bytes[i]) << (8 * i);
    return T(v);
  }
  void Set(T value) {
    using U = std::make_unsigned_t<T>;
    U v = U(value);
    for (size_t i = 0; i < N; ++i) Bytes[i] = uint8_t(v >> (8 * i));
  }
};

using le16 = LittleEndianInt<uint16_t, 2>;
using le32 = LittleEndianInt<uint32_t, 4>;
using sle16 = LittleEndianInt<int16_t, 2>;
using sle32 = LittleEndianInt<int32_t, 4>;
static_assert(sizeof(le16) == 2 && alignof(le16) == 1);
static_assert(sizeof(le32) == 4 && alignof(le32) == 1);

// A text field: one length byte, then room for Capacity characters. Reading
// trusts the length byte only as far as the capacity; writing cuts to the
// capacity and zeroes the unused room so records compare byte for byte.
// A field that the suite only reads, written by another program, may give
// its text more Room than the capacity the suite writes (the bytes up to the
// next field the suite knows): reading then trusts the length byte that far,
// and writing still stops at Capacity and leaves the rest of the room alone.
template <size_t Capacity, size_t Room = Capacity>
struct PString {
  static_assert(Room >= Capacity && Room <= 255);
  uint8_t Length = 0;
  char Text[Room] = {};

  std::string Get() const { return std::string(View()); }
  std::string_view View() const { return std::string_view(Text, std::min<size_t>(Length, Room)); }
  void Set(const std::string& s) {
    size_t n = std::min(s.size(), Capacity);
    Length = uint8_t(n);
    std::memset(Text, 0, Capacity);
    std::memcpy(Text, s.data(), n);
  }
  operator std::string() const { return Get(); }  // NOLINT
  PString& operator=(const std::string& s) {
    Set(s);
    return *this;
  }
};
static_assert(sizeof(PString<60>) == 61 && alignof(PString<60>) == 1);

// Plain little-endian access to a byte buffer, for variable-length layouts.
inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
