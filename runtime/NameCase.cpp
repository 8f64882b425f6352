/*
 * Folds letter case one byte at a time, by ASCII arithmetic and a pair table that both directions
 * share, and separately computes a table-driven CRC-32 of raw bytes.
 */
#include "runtime/NameCase.h"

#include <array>

namespace {

struct FoldPair {
  unsigned char Lower, Upper;
};
constexpr FoldPair kCp437Pairs[] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

}  // namespace

char UpCase437(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would match no table entry without
  // this cast.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return char(u - 32);
  for (const auto& p : kCp437Pairs)
    if (u == p.Lower) return char(p.Upper);
  return c;
}

char LowCase437(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return char(u + 32);
  // The same pairs read backwards: 0x9A gives 0x81, and a byte in no pair falls through unchanged.
  for (const auto& p : kCp437Pairs)
    if (u == p.Upper) return char(p.Lower);
  return c;
}

std::string UpperCase437(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = UpCase437(c);
  return r;
}

std::string LowerCase437(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = LowCase437(c);
  return r;
}

uint32_t Crc32Raw(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  // Returned without the usual final inversion, so it is the complement of the common CRC-32;
  // empty input gives 0xFFFFFFFF.
  return crc;
}
