// Test fixtures: JAM base files built byte by byte from the published
// offsets of the format (never through the suite's own record types), so
// tests compare the suite's writer and reader against the format itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace jamfixture {

inline void Put32(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 4) s.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
inline void Put16(std::string& s, size_t at, uint16_t v) {
  if (s.size() < at + 2) s.resize(at + 2, '\0');
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}
inline uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s.at(at + size_t(i)))) << (8 * i);
  return v;
}
inline uint16_t Get16(const std::string& s, size_t at) {
  return uint16_t(uint8_t(s.at(at)) | (uint8_t(s.at(at + 1)) << 8));
}
inline std::string Le32(uint32_t v) {
  std::string s;
  Put32(s, 0, v);
  return s;
}

// Base header: signature, DateCreated, ModCounter, ActiveMsgs, PasswordCrc,
// BaseMsgNum, 1000 reserved zero bytes.
inline std::string BaseHeader(uint32_t active, uint32_t baseMsgNum = 1, uint32_t modCounter = 0,
                              uint32_t created = 1000000000) {
  std::string s(1024, '\0');
  s.replace(0, 4, std::string("JAM\0", 4));
  Put32(s, 4, created);
  Put32(s, 8, modCounter);
  Put32(s, 12, active);
  Put32(s, 16, 0xFFFFFFFF);
  Put32(s, 20, baseMsgNum);
  return s;
}

// One subfield: LoId, HiId 0, DatLen, data.
inline std::string Subfield(uint16_t loId, const std::string& data) {
  std::string s;
  Put16(s, 0, loId);
  Put16(s, 2, 0);
  Put32(s, 4, uint32_t(data.size()));
  return s + data;
}

struct Message {
  uint32_t Number = 0;
  uint32_t Attribute = 0;
  uint32_t DateWritten = 0;
  uint32_t ReplyTo = 0, Reply1st = 0, ReplyNext = 0;
  uint32_t Cost = 0;
  std::string Subfields;  // already encoded
  std::string Text;
  uint32_t ToCrc = 0;
  bool Deleted = false;   // index record {-1, -1}
};

// The 76-byte fixed header.
inline std::string FixedHeader(const Message& m, uint32_t txtOffset, uint32_t txtLen) {
  std::string s(76, '\0');
  s.replace(0, 4, std::string("JAM\0", 4));
  Put16(s, 4, 1);
  Put32(s, 8, uint32_t(m.Subfields.size()));
  Put32(s, 16, 0xFFFFFFFF);
  Put32(s, 20, 0xFFFFFFFF);
  Put32(s, 24, m.ReplyTo);
  Put32(s, 28, m.Reply1st);
  Put32(s, 32, m.ReplyNext);
  Put32(s, 36, m.DateWritten);
  Put32(s, 48, m.Number);
  Put32(s, 52, m.Attribute);
  Put32(s, 60, txtOffset);
  Put32(s, 64, txtLen);
  Put32(s, 68, 0xFFFFFFFF);
  Put32(s, 72, m.Cost);
  return s;
}

struct Files {
  std::string Jhr, Jdt, Jdx, Jlr;
};

// A base holding the messages in order, numbered from baseMsgNum.
inline Files BuildBase(const std::vector<Message>& messages, uint32_t baseMsgNum = 1) {
  Files f;
  uint32_t active = 0;
  for (const Message& m : messages) active += m.Deleted ? 0 : 1;
  f.Jhr = BaseHeader(active, baseMsgNum);
  for (const Message& m : messages) {
    uint32_t hdrOffset = uint32_t(f.Jhr.size());
    f.Jhr += FixedHeader(m, uint32_t(f.Jdt.size()), uint32_t(m.Text.size())) + m.Subfields;
    f.Jdt += m.Text;
    if (m.Deleted) {
      f.Jdx += Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF);
    } else {
      f.Jdx += Le32(m.ToCrc) + Le32(hdrOffset);
    }
  }
  return f;
}

inline void WriteBase(const TempDir& dir, const std::string& name, const Files& f) {
  dir.Write(name + ".jhr", f.Jhr);
  dir.Write(name + ".jdt", f.Jdt);
  dir.Write(name + ".jdx", f.Jdx);
  dir.Write(name + ".jlr", f.Jlr);
}

}  // namespace jamfixture
