// Test fixtures: Squish base files built byte by byte from the published
// offsets of the format (never through the suite's own record types), so
// tests compare the suite's writer and reader against the format itself.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/JamTestFixture.h"

namespace squishfixture {

using jamfixture::Get16;
using jamfixture::Get32;
using jamfixture::Le32;
using jamfixture::Put16;
using jamfixture::Put32;

constexpr uint32_t kFrameId = 0xAFAE4453;
constexpr uint32_t kFrameHeaderSize = 28;
constexpr uint32_t kMessageHeaderSize = 238;
constexpr uint32_t kAttrUid = 0x20000;      // the header's umsgid is valid
constexpr uint32_t kHashRead = 0x80000000;  // index hash: the message was read

// The name hash over the name with A-Z lower-cased (the C library's tolower
// in the C locale: no other letter changes).
inline uint32_t Hash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : name) {
    h = h * 16 + uint32_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
    uint32_t g = h & 0xF0000000u;
    if (g) h = h | (g >> 24) | g;
  }
  return h & 0x7FFFFFFF;
}

struct Header {
  uint16_t Length = 256;
  uint32_t NumMsg = 0, HighMsg = 0, SkipMsg = 0, HighWater = 0, Uid = 1;
  std::string BaseName;
  uint32_t BeginFrame = 0, LastFrame = 0, FreeFrame = 0, LastFreeFrame = 0, EndFrame = 256;
  uint32_t MaxMsg = 0;
  uint16_t KeepDays = 0, FrameHeaderSize = 28;
};

// The 256-byte base header.
inline std::string BaseHeader(const Header& h) {
  std::string s(256, '\0');
  Put16(s, 0, h.Length);
  Put32(s, 4, h.NumMsg);
  Put32(s, 8, h.HighMsg);
  Put32(s, 12, h.SkipMsg);
  Put32(s, 16, h.HighWater);
  Put32(s, 20, h.Uid);
  s.replace(24, h.BaseName.size(), h.BaseName);
  Put32(s, 104, h.BeginFrame);
  Put32(s, 108, h.LastFrame);
  Put32(s, 112, h.FreeFrame);
  Put32(s, 116, h.LastFreeFrame);
  Put32(s, 120, h.EndFrame);
  Put32(s, 124, h.MaxMsg);
  Put16(s, 128, h.KeepDays);
  Put16(s, 130, h.FrameHeaderSize);
  return s;
}

// The 28-byte frame header.
inline std::string FrameHeader(uint32_t next, uint32_t prev, uint32_t frameLength, uint32_t msgLength,
                               uint16_t frameType = 0, uint32_t controlLength = 0) {
  std::string s(28, '\0');
  Put32(s, 0, kFrameId);
  Put32(s, 4, next);
  Put32(s, 8, prev);
  Put32(s, 12, frameLength);
  Put32(s, 16, msgLength);
  Put32(s, 20, controlLength);
  Put16(s, 24, frameType);
  return s;
}

struct Message {
  uint32_t Attribute = 0;
  std::string From = "Sender", To = "All", Subject = "Subject";
  uint16_t Orig[4] = {2, 280, 1, 0}, Dest[4] = {0, 0, 0, 0};
  uint32_t DateWritten = 0, DateArrived = 0, ReplyTo = 0, FirstReply = 0, MsgNumber = 0;
  uint16_t UtcOffset = 0;
  std::string FtscDate;
  std::string Control;  // kludges, each after a byte 1; stored with a closing zero when not empty
  std::string Text;     // without the closing zero
};

// The 238-byte message header (XMSG).
inline std::string MessageHeader(const Message& m) {
  std::string s(238, '\0');
  Put32(s, 0, m.Attribute);
  s.replace(4, m.From.size(), m.From);
  s.replace(40, m.To.size(), m.To);
  s.replace(76, m.Subject.size(), m.Subject);
  for (int i = 0; i < 4; ++i) Put16(s, 148 + size_t(i) * 2, m.Orig[i]);
  for (int i = 0; i < 4; ++i) Put16(s, 156 + size_t(i) * 2, m.Dest[i]);
  Put32(s, 164, m.DateWritten);
  Put32(s, 168, m.DateArrived);
  Put16(s, 172, m.UtcOffset);
  Put32(s, 174, m.ReplyTo);
  Put32(s, 178, m.FirstReply);
  Put32(s, 214, m.MsgNumber);
  s.replace(218, m.FtscDate.size(), m.FtscDate);
  return s;
}

// Control information as stored: the kludges and a closing zero.
inline std::string StoredControl(const Message& m) { return m.Control.empty() ? "" : m.Control + std::string(1, '\0'); }

inline std::string IndexEntry(uint32_t offset, uint32_t number, uint32_t hash) {
  return Le32(offset) + Le32(number) + Le32(hash);
}

struct Files {
  std::string Sqd, Sqi, Sql;
};

// A base holding the messages in order, numbered 1, 2, ... (MsgNumber 0 in
// a message means: its number, stamped in the header with kAttrUid).
inline Files BuildBase(std::vector<Message> messages, Header h = {}) {
  Files f;
  std::vector<uint32_t> offsets;
  uint32_t at = 256;
  for (const Message& m : messages) {
    offsets.push_back(at);
    at += kFrameHeaderSize + kMessageHeaderSize + uint32_t(StoredControl(m).size() + m.Text.size()) + 1;
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    Message& m = messages[i];
    if (m.MsgNumber == 0) {
      m.MsgNumber = uint32_t(i + 1);
      m.Attribute |= kAttrUid;
    }
    std::string control = StoredControl(m);
    uint32_t length = kMessageHeaderSize + uint32_t(control.size() + m.Text.size()) + 1;
    f.Sqd += FrameHeader(i + 1 < messages.size() ? offsets[i + 1] : 0, i > 0 ? offsets[i - 1] : 0, length, length, 0,
                         uint32_t(control.size())) +
             MessageHeader(m) + control + m.Text + std::string(1, '\0');
    f.Sqi += IndexEntry(offsets[i], m.MsgNumber, Hash(m.To) | ((m.Attribute & 0x4) ? kHashRead : 0));
  }
  h.NumMsg = h.HighMsg = uint32_t(messages.size());
  h.Uid = uint32_t(messages.size() + 1);
  h.BeginFrame = offsets.empty() ? 0 : offsets.front();
  h.LastFrame = offsets.empty() ? 0 : offsets.back();
  h.EndFrame = at;
  f.Sqd = BaseHeader(h) + f.Sqd;
  return f;
}

// The files under the lower-case names the Squish tools use.
inline void WriteBase(const TempDir& dir, const std::string& name, const Files& f) {
  dir.Write(name + ".sqd", f.Sqd);
  dir.Write(name + ".sqi", f.Sqi);
  dir.Write(name + ".sql", f.Sql);
}

}  // namespace squishfixture
