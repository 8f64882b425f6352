// On-disk records of a Squish message base, in the published layout that
// every Squish tool reads. One base is three files sharing a base name
// (created with the lower-case extensions .sqd, .sqi, .sql; opened in
// whichever case exists):
//   .sqd  base header (Length bytes, 256 when created), then message frames:
//         a frame header (FrameHeaderSize bytes, 28), the 238-byte message
//         header, ControlLength bytes of control information (kludges, each
//         introduced by byte 1, no line ends) and the message text ended by
//         a zero byte. Message frames form one doubly linked chain
//         (BeginFrame .. LastFrame), free frames another (FreeFrame ..
//         LastFreeFrame);
//   .sqi  one 12-byte index entry per message, oldest first;
//   .sql  one 32-bit last-read message number per user, at 4 x user number.
// Everything is little-endian and packed. Fields the suite does not interpret
// (HighWater, KeepDays, the reserved room) are carried unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/LittleEndian.h"
#include "runtime/NetAddress.h"

struct SquishBaseHeader {
  le16 Length;               // length of this header; 256 when created
  le16 Reserved2;            // carried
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
  le16 KeepDays;             // carried
  le16 FrameHeaderSize;      // size of a frame header; 28
  uint8_t Reserved132[124];  // carried
};
static_assert(sizeof(SquishBaseHeader) == 256);
static_assert(offsetof(SquishBaseHeader, Reserved2) == 2);
static_assert(offsetof(SquishBaseHeader, NumMsg) == 4);
static_assert(offsetof(SquishBaseHeader, HighMsg) == 8);
static_assert(offsetof(SquishBaseHeader, SkipMsg) == 12);
static_assert(offsetof(SquishBaseHeader, HighWater) == 16);
static_assert(offsetof(SquishBaseHeader, Uid) == 20);
static_assert(offsetof(SquishBaseHeader, BaseName) == 24);
static_assert(offsetof(SquishBaseHeader, BeginFrame) == 104);
static_assert(offsetof(SquishBaseHeader, LastFrame) == 108);
static_assert(offsetof(SquishBaseHeader, FreeFrame) == 112);
static_assert(offsetof(SquishBaseHeader, LastFreeFrame) == 116);
static_assert(offsetof(SquishBaseHeader, EndFrame) == 120);
static_assert(offsetof(SquishBaseHeader, MaxMsg) == 124);
static_assert(offsetof(SquishBaseHeader, KeepDays) == 128);
static_assert(offsetof(SquishBaseHeader, FrameHeaderSize) == 130);
static_assert(offsetof(SquishBaseHeader, Reserved132) == 132);

constexpr uint32_t kSquishFrameId = 0xAFAE4453;

// Frame types.
constexpr uint16_t kSquishFrameMessage = 0;
constexpr uint16_t kSquishFrameFree = 1;

struct SquishFrameHeader {
  le32 Id;                   // kSquishFrameId
  le32 NextFrame;            // next frame of its chain, 0 at the end
  le32 PrevFrame;            // previous frame of its chain, 0 at the start
  le32 FrameLength;          // bytes available after this header
  le32 MsgLength;            // message header + control information + text
  le32 ControlLength;        // bytes of control information
  le16 FrameType;            // kSquishFrameMessage, kSquishFrameFree, others (in update) are neither
  le16 Reserved;             // 0
};
static_assert(sizeof(SquishFrameHeader) == 28);
static_assert(offsetof(SquishFrameHeader, NextFrame) == 4);
static_assert(offsetof(SquishFrameHeader, PrevFrame) == 8);
static_assert(offsetof(SquishFrameHeader, FrameLength) == 12);
static_assert(offsetof(SquishFrameHeader, MsgLength) == 16);
static_assert(offsetof(SquishFrameHeader, ControlLength) == 20);
static_assert(offsetof(SquishFrameHeader, FrameType) == 24);
static_assert(offsetof(SquishFrameHeader, Reserved) == 26);

struct SquishMessageHeader {
  le32 Attribute;            // kSquishAttr* bits
  char From[36];             // zero-terminated
  char To[36];               // zero-terminated
  char Subject[72];          // zero-terminated
  NetAddress Orig;           // zone, net, node, point
  NetAddress Dest;
  le32 DateWritten;          // packed DOS stamp, date half first
  le32 DateArrived;          // the same form: the moment of writing
  le16 UtcOffset;            // 0
  le32 ReplyTo;              // message number this one answers
  le32 Replies[9];           // the first is the first reply
  le32 MsgNumber;            // the message number, valid when kSquishAttrUid is set
  char FtscDate[20];         // "DD NNN YY  HH:II:00", zero-terminated
};
static_assert(sizeof(SquishMessageHeader) == 238);
static_assert(offsetof(SquishMessageHeader, From) == 4);
static_assert(offsetof(SquishMessageHeader, To) == 40);
static_assert(offsetof(SquishMessageHeader, Subject) == 76);
static_assert(offsetof(SquishMessageHeader, Orig) == 148);
static_assert(offsetof(SquishMessageHeader, Dest) == 156);
static_assert(offsetof(SquishMessageHeader, DateWritten) == 164);
static_assert(offsetof(SquishMessageHeader, DateArrived) == 168);
static_assert(offsetof(SquishMessageHeader, UtcOffset) == 172);
static_assert(offsetof(SquishMessageHeader, ReplyTo) == 174);
static_assert(offsetof(SquishMessageHeader, Replies) == 178);
static_assert(offsetof(SquishMessageHeader, MsgNumber) == 214);
static_assert(offsetof(SquishMessageHeader, FtscDate) == 218);

struct SquishIndexEntry {
  le32 FrameOffset;          // offset of the message's frame in .sqd
  le32 MsgNumber;            // its message number
  le32 Hash;                 // SquishHash of the To name; bit 31 set once the message was read
};
static_assert(sizeof(SquishIndexEntry) == 12);

// Bit 31 of an index hash: readers mark messages they have read there, so it
// is masked before hashes are compared.
constexpr uint32_t kSquishHashRead = 0x80000000u;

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
constexpr uint32_t kSquishAttrUid = 0x20000;      // MsgNumber of the header is valid

constexpr int32_t kSquishCreatedHeaderLength = 256;  // also the shortest accepted
constexpr int32_t kSquishMaxHeaderLength = 1024;     // this or more is refused
constexpr int32_t kSquishFrameHeaderSize = 28;       // written, and the shortest accepted
constexpr int32_t kSquishMaxFrameHeaderSize = 256;
constexpr int32_t kSquishMessageHeaderSize = 238;
constexpr int32_t kSquishTextBufferSize = 34000;     // composed and read text, zero included
constexpr int32_t kSquishFreeListSize = 500;         // free frames remembered per lock
constexpr int32_t kSquishMaxBaseName = 78;           // characters stored in BaseName

// The base header as earlier builds of the suite wrote it (32-bit length,
// fields 4 bytes further on, a 32-byte frame header): 0 where the published
// header keeps its frame header size, and that size, 32, at offset 136.
constexpr size_t kSquishOldLayoutZeroAt = 130;
constexpr size_t kSquishOldLayoutFrameSizeAt = 136;
constexpr uint32_t kSquishOldLayoutFrameSize = 32;

// Error codes.
constexpr int32_t kErrSquishHeaderLength = 1001;     // base header length or frame header size out of range
constexpr int32_t kErrSquishNoIndex = 100;           // index not opened
constexpr int32_t kErrSquishCreateOpen = 176;        // CreateBase on an open base
constexpr int32_t kErrSquishDamaged = 1002;          // a frame that is not what its index entry says
constexpr int32_t kErrSquishOldLayout = 1003;        // a base in the layout of earlier builds
constexpr int32_t kErrSquishNumbersUsed = 98;        // every message number is handed out

// The Squish name hash: h := h * 16 + c over the name with A-Z lower-cased
// (and no other letter, as the C library's tolower does); the top nibble g,
// when set, is folded back in as h OR (g >> 24) OR g; the result keeps 31
// bits. The index stores it for the To name.
uint32_t SquishHash(const std::string& name);
// The hash an index entry holds for a message header: SquishHash of its To
// name, with kSquishHashRead when the message was read.
uint32_t SquishIndexHash(const SquishMessageHeader& header);
