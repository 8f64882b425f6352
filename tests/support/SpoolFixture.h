// Spool entries built byte by byte from the layout (record of 521 bytes:
// name at 0, MsgNum 101, Area 105, TextSize 109, Attribute 113, Tries 117,
// reserved from 121; then the text and its zero byte), and read back the
// same way, for tests that check spool files without the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spoolfixture {

inline void PutLE32(std::string& s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(uint32_t(v) >> (8 * i));
}
inline int32_t GetLE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
  return int32_t(v);
}

struct Entry {
  std::string Name;
  int32_t MsgNum = -1, Area = 0, Attribute = 0, Tries = 0, Source = 0;
  std::string Text;
};

inline std::string Bytes(const Entry& e) {
  std::string b(521, '\0');
  b[0] = char(e.Name.size());
  b.replace(1, e.Name.size(), e.Name);
  PutLE32(b, 101, e.MsgNum);
  PutLE32(b, 105, e.Area);
  PutLE32(b, 109, int32_t(e.Text.size() + 1));
  PutLE32(b, 113, e.Attribute);
  PutLE32(b, 117, e.Tries);
  PutLE32(b, 121, e.Source);
  return b + e.Text + std::string(1, '\0');
}

inline std::string Bytes(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) out += Bytes(e);
  return out;
}

// The entries of a spool file; Whole is false when the last one is cut.
inline std::vector<Entry> Parse(const std::string& file, bool* Whole = nullptr) {
  std::vector<Entry> out;
  size_t pos = 0;
  bool whole = true;
  while (pos < file.size()) {
    int32_t size = file.size() - pos >= 521 ? GetLE32(file, pos + 109) : -1;
    if (size < 1 || pos + 521 + size_t(size) > file.size()) {
      whole = false;
      break;
    }
    Entry e;
    e.Name = file.substr(pos + 1, uint8_t(file[pos]));
    e.MsgNum = GetLE32(file, pos + 101);
    e.Area = GetLE32(file, pos + 105);
    e.Attribute = GetLE32(file, pos + 113);
    e.Tries = GetLE32(file, pos + 117);
    e.Source = GetLE32(file, pos + 121);
    e.Text = file.substr(pos + 521, size_t(size) - 1);
    out.push_back(e);
    pos += 521 + size_t(size);
  }
  if (Whole) *Whole = whole;
  return out;
}

}  // namespace spoolfixture
