// The news server's own files:
//   nwserver.qor  one ServerRecord: the news server's settings (read only);
//   nwsgroup.idx  GroupIndexRecord per published area, messages.qor order;
//   nwsgroup.sta  GroupStatRecord: a header record, then one per group;
//   writmaps.dat / readmaps.dat  a 12-byte header, then CharacterMapRecords.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/LittleEndian.h"

// Bits of ServerRecord::ServerFlags.
constexpr int kServerSystemNameLogin = 0;  // a reader may log in with the BBS's own name
constexpr int kServerOverviewCounts = 1;   // XOVER counts bytes and lines
constexpr int kServerCountPosts = 2;       // a stored post adds 1 to the poster's MsgsPosted
constexpr int kServerListNeedsLogin = 3;   // LIST needs a login and hides closed groups

struct ServerRecord {
  sle32 MaxSessions;       // 0: most NNTP connections at once
  sle32 Port;              // 4: TCP port of the news service
  le32 ServerFlags;        // 8: kServer* bits
  PString<255> MailDomain; // 12: domain of the addresses made up for authors
  uint8_t Unused268[21];   // 268: not read
};
static_assert(sizeof(ServerRecord) == 289);
static_assert(offsetof(ServerRecord, Port) == 4);
static_assert(offsetof(ServerRecord, ServerFlags) == 8);
static_assert(offsetof(ServerRecord, MailDomain) == 12);
static_assert(offsetof(ServerRecord, Unused268) == 268);

struct GroupIndexRecord {
  le32 GroupCrc;        // 0: upper-cased name CRC of the newsgroup name
  le32 GroupArea;       // 4: the first 4 bytes of the messages.qor record
  uint8_t GroupAccess;  // 8: NewsAccess of the area; not read by lookups
};
static_assert(sizeof(GroupIndexRecord) == 9);
static_assert(offsetof(GroupIndexRecord, GroupArea) == 4);
static_assert(offsetof(GroupIndexRecord, GroupAccess) == 8);

constexpr size_t kStatNameLength = 100;
struct GroupStatRecord {
  PString<kStatNameLength> StatName;  // 0: group name; header: creation time "HH:II"
  sle32 ReadCount;                    // 101: article retrievals
  sle32 WriteCount;                   // 105: articles stored
  sle32 DenyCount;                    // 109: refused reads and posts
  PString<10> StatDate;               // 113: "MM-DD-YY" of the last change / creation
  uint8_t Unused124[164];             // 124: zero
};
static_assert(sizeof(GroupStatRecord) == 288);
static_assert(offsetof(GroupStatRecord, ReadCount) == 101);
static_assert(offsetof(GroupStatRecord, WriteCount) == 105);
static_assert(offsetof(GroupStatRecord, DenyCount) == 109);
static_assert(offsetof(GroupStatRecord, StatDate) == 113);
static_assert(offsetof(GroupStatRecord, Unused124) == 124);

constexpr size_t kMapFileHeader = 12;
struct CharacterMapRecord {
  uint8_t Unused0[16];   // 0: not read
  char MapFrom[8];       // 16: source set, zero-terminated when shorter than 8
  char MapTo[8];         // 24: target set, the same form
  uint8_t MapTable[256]; // 32: pair k (a, b) for character 128 + k
};
static_assert(sizeof(CharacterMapRecord) == 288);
static_assert(offsetof(CharacterMapRecord, MapFrom) == 16);
static_assert(offsetof(CharacterMapRecord, MapTo) == 24);
static_assert(offsetof(CharacterMapRecord, MapTable) == 32);
