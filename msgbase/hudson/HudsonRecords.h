// On-disk records of the Hudson message base: five files in the system's
// message-base directory hold the messages of up to 200 boards (a message
// area is one board):
//   msginfo.bbs   one 406-byte record of counters; writers lock its bytes
//                 406 and 407 (programs of either convention lock one of them)
//   msgidx.bbs    3 bytes per message: number (0xFFFF deleted) and board
//   msgtoidx.bbs  36 bytes per message: the receiver, "* Deleted *" or
//                 "* Received *"
//   msghdr.bbs    187 bytes per message: the header below
//   msgtxt.bbs    256-byte text blocks: a length byte and up to 255 bytes
// Record n of msgidx, msgtoidx and msghdr describe the same message. Next to
// them: lastread.bbs (400 bytes per user, one number per board) and the
// export lists echomail.bbs and netmail.bbs (16-bit record numbers).
// Everything is little-endian and packed; bytes the suite does not interpret
// (TimesRead, the unused attribute bits) are carried unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/LittleEndian.h"

constexpr int32_t kHudsonBoards = 200;

struct HudsonInfoRecord {
  le16 LowMsg;                       // lowest message number
  le16 HighMsg;                      // highest message number handed out
  le16 TotalActive;                  // active messages of all boards
  le16 ActiveMsgs[kHudsonBoards];    // active messages of boards 1..200
};
static_assert(sizeof(HudsonInfoRecord) == 406);
static_assert(offsetof(HudsonInfoRecord, TotalActive) == 4);
static_assert(offsetof(HudsonInfoRecord, ActiveMsgs) == 6);

constexpr uint16_t kHudsonDeletedNumber = 0xFFFF;

struct HudsonIndexRecord {
  le16 MsgNum;                       // kHudsonDeletedNumber: deleted
  uint8_t Board;
};
static_assert(sizeof(HudsonIndexRecord) == 3);

using HudsonToIndexRecord = PString<35>;  // receiver, "* Deleted *" or "* Received *"
static_assert(sizeof(HudsonToIndexRecord) == 36);

struct HudsonMessageHeader {
  le16 MsgNum;
  le16 ReplyTo;                      // previous message of the thread
  le16 SeeAlso;                      // next message of the thread
  le16 TimesRead;                    // carried
  le16 StartBlock;                   // first block in msgtxt.bbs
  le16 NumBlocks;
  le16 DestNet;
  le16 DestNode;
  le16 OrigNet;
  le16 OrigNode;
  uint8_t DestZone;
  uint8_t OrigZone;
  le16 Cost;
  uint8_t MsgAttr;                   // kHudsonMsg* bits
  uint8_t NetAttr;                   // kHudsonNet* bits
  uint8_t Board;
  PString<5> PostTime;               // "HH:II"
  PString<8> PostDate;               // "MM-DD-YY"
  PString<35> WhoTo;
  PString<35> WhoFrom;
  PString<72> Subject;
};
static_assert(sizeof(HudsonMessageHeader) == 187);
static_assert(offsetof(HudsonMessageHeader, StartBlock) == 8);
static_assert(offsetof(HudsonMessageHeader, NumBlocks) == 10);
static_assert(offsetof(HudsonMessageHeader, DestNet) == 12);
static_assert(offsetof(HudsonMessageHeader, OrigNode) == 18);
static_assert(offsetof(HudsonMessageHeader, DestZone) == 20);
static_assert(offsetof(HudsonMessageHeader, OrigZone) == 21);
static_assert(offsetof(HudsonMessageHeader, Cost) == 22);
static_assert(offsetof(HudsonMessageHeader, MsgAttr) == 24);
static_assert(offsetof(HudsonMessageHeader, NetAttr) == 25);
static_assert(offsetof(HudsonMessageHeader, Board) == 26);
static_assert(offsetof(HudsonMessageHeader, PostTime) == 27);
static_assert(offsetof(HudsonMessageHeader, PostDate) == 33);
static_assert(offsetof(HudsonMessageHeader, WhoTo) == 42);
static_assert(offsetof(HudsonMessageHeader, WhoFrom) == 78);
static_assert(offsetof(HudsonMessageHeader, Subject) == 114);

struct HudsonTextBlock {
  uint8_t Length;                    // bytes of Text in use
  char Text[255];
};
static_assert(sizeof(HudsonTextBlock) == 256);

// MsgAttr bits.
constexpr uint8_t kHudsonMsgDeleted = 0x01;
constexpr uint8_t kHudsonMsgNetPending = 0x02;   // outgoing netmail not yet exported
constexpr uint8_t kHudsonMsgNetmail = 0x04;
constexpr uint8_t kHudsonMsgPrivate = 0x08;
constexpr uint8_t kHudsonMsgReceived = 0x10;
constexpr uint8_t kHudsonMsgEchoPending = 0x20;  // outgoing echomail not yet exported
constexpr uint8_t kHudsonMsgLocal = 0x40;
// NetAttr bits.
constexpr uint8_t kHudsonNetKillSent = 0x01;
constexpr uint8_t kHudsonNetSent = 0x02;
constexpr uint8_t kHudsonNetFileAttach = 0x04;
constexpr uint8_t kHudsonNetCrash = 0x08;
constexpr uint8_t kHudsonNetReceiptReq = 0x10;
constexpr uint8_t kHudsonNetAuditReq = 0x20;
constexpr uint8_t kHudsonNetReturnReceipt = 0x40;
constexpr uint8_t kHudsonNetFileRequest = 0x80;

constexpr int32_t kHudsonMaxBlocks = 64;           // text blocks per message
constexpr int32_t kHudsonBlockText = 255;
constexpr int32_t kHudsonMaxTextBlocks = 65280;    // msgtxt.bbs beyond this is full
constexpr int32_t kHudsonHighestNumber = 65534;    // 65535 is the deleted mark
constexpr int32_t kHudsonIndexWindow = 250;
constexpr int32_t kHudsonSearchWindow = 100;
constexpr int32_t kHudsonLastReadSize = 400;
constexpr int32_t kHudsonLockOffset = 406;         // just past the msginfo.bbs record ...
constexpr int32_t kHudsonLockLength = 2;           // ... and the byte after it, which other tools lock
constexpr int32_t kHudsonHighestSigned = 32767;    // readers with signed numbers fail beyond this

// Error codes.
constexpr int32_t kErrHudsonInfo = 1;              // msginfo.bbs unreadable
constexpr int32_t kErrHudsonTextFull = 99;         // msgtxt.bbs holds too many blocks
constexpr int32_t kErrHudsonNumbersUsed = 98;      // every message number is handed out
constexpr int32_t kErrHudsonToIndex = 1000;        // msgtoidx.bbs unreadable during a search
constexpr int32_t kErrHudsonShortText = 1111;      // fewer text blocks than announced
constexpr int32_t kErrHudsonDamaged = 1112;        // a header that is not its index record's message
constexpr int32_t kErrHudsonTextSeek = 2222;
constexpr int32_t kErrHudsonFileSet = 5000;        // some of the five files are missing
constexpr int32_t kErrHudsonBoard = 5001;          // board number outside 1..200
