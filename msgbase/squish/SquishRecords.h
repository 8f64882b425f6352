// On-disk records of a Squish message base. One base is three files sharing a
// base name:
//   .SQD  base header (Length bytes, 256 when created), then message frames:
//         a 32-byte frame header, a 240-byte message header, ControlLength
//         bytes of control text and the message text ended by a zero byte.
//         Message frames form one doubly linked chain (BeginFrame ..
//         LastFrame), free frames another (FreeFrame .. LastFreeFrame);
//   .SQI  one 12-byte index entry per message, oldest first;
//   .SQL  one 32-bit last-read message number per user, at 4 x user number.
// Everything is little-endian and packed. Fields the suite does not interpret
// (HighWater, KeepDays, the reserved room) are carried unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/LittleEndian.h"
#include "runtime/NetAddress.h"

struct SquishBaseHeader {
  le32 Length;               // length of this header; 256 when created
  le32 Reserved4;            // carried
  le32 NumMsg;               // messages (index entries)
  le32 HighMsg;              // equal to NumMsg after each write
  le32 SkipMsg;              // oldest messages the message limit never removes
  le32 HighWater;            // carried
  le32 Uid;                  // next message number to hand out; 1 when created
  char BaseName[80];         // zero-terminated base path (at most 79 characters)
  le32 BeginFrame;           // first message frame, 0 when none
  le32 LastFrame;            // last message frame
  le32 FreeFrame;            // first free frame
  le32 LastFreeFrame;        // last free frame
  le32 EndFrame;             // where a new frame is appended
  le32 MaxMsg;               // message limit, 0 none
  le32 KeepDays;             // carried
  le32 FrameHeaderSize;      // size of a frame header; 32 when 0
  uint8_t Reserved140[116];  // carried
};
static_assert(sizeof(SquishBaseHeader) == 256);
static_assert(offsetof(SquishBaseHeader, NumMsg) == 8);
static_assert(offsetof(SquishBaseHeader, HighMsg) == 12);
static_assert(offsetof(SquishBaseHeader, SkipMsg) == 16);
static_assert(offsetof(SquishBaseHeader, HighWater) == 20);
static_assert(offsetof(SquishBaseHeader, Uid) == 24);
static_assert(offsetof(SquishBaseHeader, BaseName) == 28);
static_assert(offsetof(SquishBaseHeader, BeginFrame) == 108);
static_assert(offsetof(SquishBaseHeader, LastFrame) == 112);
static_assert(offsetof(SquishBaseHeader, FreeFrame) == 116);
static_assert(offsetof(SquishBaseHeader, LastFreeFrame) == 120);
static_assert(offsetof(SquishBaseHeader, EndFrame) == 124);
static_assert(offsetof(SquishBaseHeader, MaxMsg) == 128);
static_assert(offsetof(SquishBaseHeader, KeepDays) == 132);
static_assert(offsetof(SquishBaseHeader, FrameHeaderSize) == 136);

constexpr uint32_t kSquishFrameId = 0xAFAE4453;

struct SquishFrameHeader {
  le32 Id;                   // kSquishFrameId
  le32 NextFrame;            // next frame of its chain, 0 at the end
  le32 PrevFrame;            // previous frame of its chain, 0 at the start
  le32 FrameLength;          // bytes available after this header
  le32 MsgLength;            // message header + control text + text
  le32 ControlLength;        // control text bytes (written 0)
  le32 FrameType;            // 0 message, anything else free
  le32 Reserved;             // 0
};
static_assert(sizeof(SquishFrameHeader) == 32);
static_assert(offsetof(SquishFrameHeader, FrameLength) == 12);
static_assert(offsetof(SquishFrameHeader, MsgLength) == 16);
static_assert(offsetof(SquishFrameHeader, ControlLength) == 20);
static_assert(offsetof(SquishFrameHeader, FrameType) == 24);

struct SquishMessageHeader {
  le32 Attribute;            // kSquishAttr* bits
  char From[36];             // zero-terminated
  char To[36];               // zero-terminated
  char Subject[72];          // zero-terminated
  NetAddress Orig;           // zone, net, node, point
  NetAddress Dest;
  le32 DateWritten;          // packed DOS stamp, date half first
  le32 DateArrived;          // the same form: the moment of writing
  le32 UtcOffset;            // 0
  le32 ReplyTo;              // message number this one answers
  le32 Replies[9];           // the first is the first reply
  le32 MsgNumber;            // the message number (written at writing, else carried)
  char FtscDate[20];         // "DD NNN YY  HH:II:00", zero-terminated
};
static_assert(sizeof(SquishMessageHeader) == 240);
static_assert(offsetof(SquishMessageHeader, From) == 4);
static_assert(offsetof(SquishMessageHeader, To) == 40);
static_assert(offsetof(SquishMessageHeader, Subject) == 76);
static_assert(offsetof(SquishMessageHeader, Orig) == 148);
static_assert(offsetof(SquishMessageHeader, Dest) == 156);
static_assert(offsetof(SquishMessageHeader, DateWritten) == 164);
static_assert(offsetof(SquishMessageHeader, DateArrived) == 168);
static_assert(offsetof(SquishMessageHeader, UtcOffset) == 172);
static_assert(offsetof(SquishMessageHeader, ReplyTo) == 176);
static_assert(offsetof(SquishMessageHeader, Replies) == 180);
static_assert(offsetof(SquishMessageHeader, MsgNumber) == 216);
static_assert(offsetof(SquishMessageHeader, FtscDate) == 220);

struct SquishIndexEntry {
  le32 FrameOffset;          // offset of the message's frame in .SQD
  le32 MsgNumber;            // its message number
  le32 Hash;                 // SquishHash of the To name
};
static_assert(sizeof(SquishIndexEntry) == 12);

// Attribute bits.
constexpr uint32_t kSquishAttrPrivate = 0x00001;
constexpr uint32_t kSquishAttrCrash = 0x00002;
constexpr uint32_t kSquishAttrRead = 0x00004;
constexpr uint32_t kSquishAttrSent = 0x00008;
constexpr uint32_t kSquishAttrFileAttach = 0x00010;
constexpr uint32_t kSquishAttrKillSent = 0x00080;
constexpr uint32_t kSquishAttrLocal = 0x00100;
constexpr uint32_t kSquishAttrFileRequest = 0x00800;
constexpr uint32_t kSquishAttrReceiptReq = 0x01000;
constexpr uint32_t kSquishAttrReturnReceipt = 0x02000;
constexpr uint32_t kSquishAttrAuditReq = 0x04000;
constexpr uint32_t kSquishAttrScanned = 0x10000;  // already exported

constexpr int32_t kSquishCreatedHeaderLength = 256;
constexpr int32_t kSquishDefaultHeaderLength = 264;  // assumed when Length is 0
constexpr int32_t kSquishMaxHeaderLength = 365;      // this or more is refused
constexpr int32_t kSquishFrameHeaderSize = 32;      // assumed when FrameHeaderSize is 0
constexpr int32_t kSquishMinFrameHeaderSize = 28;   // Id .. FrameType
constexpr int32_t kSquishMaxFrameHeaderSize = 256;
constexpr int32_t kSquishMessageHeaderSize = 240;
constexpr int32_t kSquishTextBufferSize = 34000;     // composed and read text, zero included
constexpr int32_t kSquishFreeListSize = 500;         // free frames remembered per lock
constexpr int32_t kSquishMaxBaseName = 78;           // characters stored in BaseName

// Error codes.
constexpr int32_t kErrSquishHeaderLength = 1001;     // base header length out of range
constexpr int32_t kErrSquishNoIndex = 100;           // index not opened
constexpr int32_t kErrSquishCreateOpen = 176;        // CreateBase on an open base
constexpr int32_t kErrSquishDamaged = 1002;          // a frame that is not what its index entry says
constexpr int32_t kErrSquishNumbersUsed = 98;        // every message number is handed out

// The Squish name hash: h := h * 16 + c over the lower-cased name; the top
// nibble g, when set, is folded back in as h OR (g >> 24) OR g; the result
// keeps 31 bits. The index stores it for the To name.
uint32_t SquishHash(const std::string& name);
