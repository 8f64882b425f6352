// On-disk records of a JAM message base. One base is four files sharing a
// base name:
//   .jhr  base header (1024 bytes, signature "JAM\0"), then one message header
//         per message: a fixed part of 76 bytes and SubfieldLen bytes of
//         subfields (LoId, HiId, DatLen, DatLen bytes of text);
//   .jdt  message texts back to back, addressed by TxtOffset/TxtLen;
//   .jdx  one 8-byte index record per message number, from BaseMsgNum on;
//   .jlr  16-byte last-read records.
// Everything is little-endian and packed. Fields and attribute bits the suite
// does not interpret are carried unchanged when a header is rewritten.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/LittleEndian.h"

constexpr uint8_t kJamSignature[4] = {'J', 'A', 'M', 0};
constexpr uint32_t kJamNoCrc = 0xFFFFFFFF;

struct JamBaseHeader {
  uint8_t Signature[4];      // "JAM" and a zero byte
  le32 DateCreated;          // seconds since 1970 at creation
  le32 ModCounter;           // +1 on every write and deletion
  le32 ActiveMsgs;           // messages not deleted
  le32 PasswordCrc;          // all ones: no password
  le32 BaseMsgNum;           // number of the message in index record 0
  uint8_t Reserved[1000];    // zero
};
static_assert(sizeof(JamBaseHeader) == 1024);
static_assert(offsetof(JamBaseHeader, DateCreated) == 4);
static_assert(offsetof(JamBaseHeader, ModCounter) == 8);
static_assert(offsetof(JamBaseHeader, ActiveMsgs) == 12);
static_assert(offsetof(JamBaseHeader, PasswordCrc) == 16);
static_assert(offsetof(JamBaseHeader, BaseMsgNum) == 20);

struct JamMessageHeader {
  uint8_t Signature[4];      // "JAM" and a zero byte
  le16 Revision;             // 1
  le16 ReservedWord;         // 0
  le32 SubfieldLen;          // bytes of subfields after this fixed part
  le32 TimesRead;            // 0
  le32 MsgIdCrc;             // name CRC of the MSGID text; all ones when none
  le32 ReplyCrc;             // name CRC of the REPLY text; all ones when none
  le32 ReplyTo;              // the message this one answers
  le32 Reply1st;             // the first answer
  le32 ReplyNext;            // the next answer to the same message
  le32 DateWritten;          // seconds since 1970 of the message's date and time
  le32 DateReceived;         // 0
  le32 DateProcessed;        // seconds since 1970 when it was written
  le32 MessageNumber;        // number given at writing
  le32 Attribute;            // kJamAttr* bits
  le32 Attribute2;           // 0
  le32 TxtOffset;            // offset of the text in .jdt
  le32 TxtLen;               // length of the text
  le32 PasswordCrc;          // all ones
  le32 Cost;                 // as set by SetCost
};
static_assert(sizeof(JamMessageHeader) == 76);
static_assert(offsetof(JamMessageHeader, Revision) == 4);
static_assert(offsetof(JamMessageHeader, SubfieldLen) == 8);
static_assert(offsetof(JamMessageHeader, TimesRead) == 12);
static_assert(offsetof(JamMessageHeader, MsgIdCrc) == 16);
static_assert(offsetof(JamMessageHeader, ReplyCrc) == 20);
static_assert(offsetof(JamMessageHeader, ReplyTo) == 24);
static_assert(offsetof(JamMessageHeader, Reply1st) == 28);
static_assert(offsetof(JamMessageHeader, ReplyNext) == 32);
static_assert(offsetof(JamMessageHeader, DateWritten) == 36);
static_assert(offsetof(JamMessageHeader, DateReceived) == 40);
static_assert(offsetof(JamMessageHeader, DateProcessed) == 44);
static_assert(offsetof(JamMessageHeader, MessageNumber) == 48);
static_assert(offsetof(JamMessageHeader, Attribute) == 52);
static_assert(offsetof(JamMessageHeader, Attribute2) == 56);
static_assert(offsetof(JamMessageHeader, TxtOffset) == 60);
static_assert(offsetof(JamMessageHeader, TxtLen) == 64);
static_assert(offsetof(JamMessageHeader, PasswordCrc) == 68);
static_assert(offsetof(JamMessageHeader, Cost) == 72);

struct JamSubfieldHeader {
  le16 LoId;                 // kJamSub* identifier
  le16 HiId;                 // 0
  le32 DatLen;               // bytes of text that follow, no terminator
};
static_assert(sizeof(JamSubfieldHeader) == 8);

struct JamIndexRecord {
  le32 ToCrc;                // name CRC of the receiver; all ones when deleted
  sle32 HdrOffset;           // offset of the header in .jhr; -1 when deleted
};
static_assert(sizeof(JamIndexRecord) == 8);
static_assert(offsetof(JamIndexRecord, HdrOffset) == 4);

struct JamLastReadRecord {
  le32 UserCrc;              // name CRC of the user
  le32 UserId;               // user number
  le32 LastReadMsg;          // last message read
  le32 HighReadMsg;          // highest message read
};
static_assert(sizeof(JamLastReadRecord) == 16);
static_assert(offsetof(JamLastReadRecord, HighReadMsg) == 12);

// Attribute bits.
constexpr uint32_t kJamAttrLocal = 0x00000001;
constexpr uint32_t kJamAttrPrivate = 0x00000004;
constexpr uint32_t kJamAttrRead = 0x00000008;
constexpr uint32_t kJamAttrSent = 0x00000010;
constexpr uint32_t kJamAttrKillSent = 0x00000020;
constexpr uint32_t kJamAttrCrash = 0x00000100;
constexpr uint32_t kJamAttrFileRequest = 0x00001000;
constexpr uint32_t kJamAttrFileAttach = 0x00002000;
constexpr uint32_t kJamAttrReceiptReq = 0x00010000;
constexpr uint32_t kJamAttrConfirmReq = 0x00020000;
constexpr uint32_t kJamAttrTypeLocal = 0x00800000;
constexpr uint32_t kJamAttrTypeEcho = 0x01000000;
constexpr uint32_t kJamAttrTypeNet = 0x02000000;
constexpr uint32_t kJamAttrDeleted = 0x80000000;

// Subfield identifiers (LoId).
enum : uint16_t {
  kJamSubOAddress = 0,
  kJamSubDAddress = 1,
  kJamSubSenderName = 2,
  kJamSubReceiverName = 3,
  kJamSubMsgId = 4,
  kJamSubReplyId = 5,
  kJamSubSubject = 6,
  kJamSubPid = 7,
  kJamSubTrace = 8,
  kJamSubEnclosedFile = 9,
  kJamSubEnclosedFreq = 11,
  kJamSubFtsKludge = 2000,
  kJamSubSeenBy = 2001,
  kJamSubPath = 2002,
  kJamSubFlags = 2003,
};

// Sizes of the object's buffers, as the BBS's other JAM programs expect them.
constexpr int32_t kJamFixedHeaderSize = 76;
constexpr int32_t kJamMaxSubfields = 4000;  // subfield bytes kept per message
constexpr int32_t kJamHeaderBufferSize = kJamFixedHeaderSize + kJamMaxSubfields;
constexpr int32_t kJamIndexWindow = 500;    // index records loaded at a time
constexpr int32_t kJamTextBufferSize = 4001;
// A reader going straight on through .jdt (one message after another) gets
// this much at a time. Text once written is never rewritten, so what the
// window holds stays right.
constexpr int32_t kJamTextReadAhead = 32768;
constexpr int32_t kJamTextSpillAt = 4000;   // composed characters kept before spilling
constexpr int32_t kJamKludgeBufferSize = 2001;
constexpr int32_t kJamMaxKludgeText = 240;

// Reading met a header that is not a JAM message header (wrong signature, or
// cut short by the end of .jhr).
constexpr int32_t kErrJamDamaged = 1000;
