// Message areas: the records of messages.ra and messages.qor, the optional
// messages.rdx index, the typed base path that names an area's format and
// location, and the routines that create, open and release message-base
// objects.
//
// messages.ra: headerless array of 224-byte records, numbered from 1.
// messages.qor: headerless array of 287-byte records, record n belonging to
// record n of messages.ra. messages.rdx: 16-bit words, word i holding the
// record number of area i+1. All three are only read; bytes the suite does not
// interpret are carried unchanged when records are copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "msgbase/MessageBase.h"
#include "runtime/LittleEndian.h"

// Area kinds (MessageAreaRecord::Kind).
enum : uint8_t {
  kAreaLocal = 0,
  kAreaNetmail = 1,
  kAreaEchomail = 2,
};

// Bits of MessageAreaRecord::Attribute.
constexpr int kAttrTearAndOrigin = 0;  // echomail gets a tear and an origin line
constexpr int kAttrHandleSigned = 5;   // news posts are signed with the user's handle
constexpr int kAttrJamBase = 7;        // the base is JAM
// Bits of MessageAreaExtRecord::ExtAttribute.
constexpr int kExtAttrNewsGroup = 0;   // published as a newsgroup
constexpr int kExtAttrOwnName = 1;     // authenticated posters write under their BBS name
constexpr int kExtAttrSquishBase = 2;  // the base is Squish

struct MessageAreaRecord {
  le16 AreaNum;              // area number; 0 marks an unused record
  uint8_t Unused2[2];        // not read
  PString<40> Name;          // the area's name
  uint8_t Kind;              // 0 local, 1 netmail, 2 echomail, 3 and 4 echo-type
  uint8_t AreaPrivacy;       // 1: an area of private messages
  uint8_t Attribute;         // bit 0 tear/origin, bit 5 handle-signed, bit 7 JAM
  uint8_t Unused48[4];       // not read
  le16 ReadSecurity;         // security level needed to read
  le32 ReadFlagsOn;          // flags needed to read
  le32 ReadFlagsOff;         // flags that forbid reading
  le16 WriteSecurity;        // security level needed to write
  le32 WriteFlagsOn;         // flags needed to write
  le32 WriteFlagsOff;        // flags that forbid writing
  le16 SysopSecurity;        // security level of the area's sysop
  le32 SysopFlagsOn;         // sysop flags needed
  le32 SysopFlagsOff;        // sysop flags that forbid
  PString<60> OriginLine;    // empty: the system's default origin line
  uint8_t AkaNumber;         // number of the area's own FTN address (GetAddress)
  uint8_t MinAge;            // minimum age of readers and writers; 0 none
  PString<60> BasePath;      // JAM/Squish: directory and base name, no extension
  uint8_t Unused206[18];     // not read
};
static_assert(sizeof(MessageAreaRecord) == 224);
static_assert(offsetof(MessageAreaRecord, Name) == 4);
static_assert(offsetof(MessageAreaRecord, Kind) == 45);
static_assert(offsetof(MessageAreaRecord, AreaPrivacy) == 46);
static_assert(offsetof(MessageAreaRecord, Attribute) == 47);
static_assert(offsetof(MessageAreaRecord, ReadSecurity) == 52);
static_assert(offsetof(MessageAreaRecord, ReadFlagsOff) == 58);
static_assert(offsetof(MessageAreaRecord, WriteSecurity) == 62);
static_assert(offsetof(MessageAreaRecord, WriteFlagsOff) == 68);
static_assert(offsetof(MessageAreaRecord, SysopSecurity) == 72);
static_assert(offsetof(MessageAreaRecord, SysopFlagsOff) == 78);
static_assert(offsetof(MessageAreaRecord, OriginLine) == 82);
static_assert(offsetof(MessageAreaRecord, AkaNumber) == 143);
static_assert(offsetof(MessageAreaRecord, MinAge) == 144);
static_assert(offsetof(MessageAreaRecord, BasePath) == 145);

struct MessageAreaExtRecord {
  le32 AreaNum;              // the area number (copied whole into the group index)
  PString<128> NewsGroup;    // newsgroup name of the area
  uint8_t ExtAttribute;      // bit 0 newsgroup, bit 1 own name, bit 2 Squish
  uint8_t NewsAccess;        // 0 read only, 1 open, 2 post needs auth, 3 all need auth
  le32 FileArea;             // file area for decoded attachments; 0 none
  uint8_t Unused139[148];    // not read
};
static_assert(sizeof(MessageAreaExtRecord) == 287);
static_assert(offsetof(MessageAreaExtRecord, NewsGroup) == 4);
static_assert(offsetof(MessageAreaExtRecord, ExtAttribute) == 133);
static_assert(offsetof(MessageAreaExtRecord, NewsAccess) == 134);
static_assert(offsetof(MessageAreaExtRecord, FileArea) == 135);

enum class AreaLookup : bool { ByRecordNumber = false, ByAreaNumber = true };

// 1-based record number of an area in messages.ra (through messages.rdx when
// it exists); 0 when no record has that area number. Area 0 counts as 1.
uint16_t GetAreaRecordNumber(uint16_t areaNum);
// Zero-fills rec, then reads one record; false only when the file cannot be
// opened (rec then stays zero). A record past the end leaves rec zero.
bool ReadMessageArea(MessageAreaRecord& rec, uint16_t areaOrRecord, AreaLookup by);
bool ReadMessageAreaExt(MessageAreaExtRecord& rec, uint16_t areaOrRecord, AreaLookup by);
bool ReadBit(uint8_t value, int bit);

// Typed base path: J + base path, S + base path, or H + three-digit board
// number + the system's message-base directory. JAM wins over Squish.
std::string MakeMessageBasePath(uint16_t areaNum, const std::string& basePath, uint8_t attribute,
                                uint8_t extAttribute);

// Creates the object of the format named by the first letter and hands it the
// rest of the path (at most 128 characters); false with base empty for an
// unknown or not yet available format.
bool NewMessageBase(std::unique_ptr<tMessageBase>& base, const std::string& typedPath);
// Destroys and frees the object when there is one; always true.
bool FreeMessageBase(std::unique_ptr<tMessageBase>& base);
// NewMessageBase + OpenBase; on failure the object is released.
bool OpenMessageBase(std::unique_ptr<tMessageBase>& base, const std::string& typedPath);
// As OpenMessageBase, but a missing base is created first (200 messages, 10 days).
bool OpenOrCreateMessageBase(std::unique_ptr<tMessageBase>& base, const std::string& typedPath);
// CloseBase + FreeMessageBase; false when base was empty or CloseBase failed.
bool CloseMessageBase(std::unique_ptr<tMessageBase>& base);
