// The records of the user base, as the BBS keeps them in its message-base
// directory:
//   users.bbs     fixed 1016-byte user records, record n is user n (from 0);
//   usersidx.bbs  8-byte fast-index records {NameCrc, HandleCrc}, parallel;
//   lastread.bbs  400-byte last-read records (200 Hudson boards), parallel;
//   usersqor.bbs  the extension record of the BBS; the suite uses none, so it
//                 never reads or writes that file.
// Only the fields the suite reads are named; every other byte is carried
// unchanged whenever a record is read and written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/LittleEndian.h"

// One record of users.bbs.
struct UserRecord {
  PString<35> Name;          // 0: the user's real name
  uint8_t Unused36[230];     // 36: carried unread
  PString<35> Handle;        // 266: alias, may be empty
  uint8_t Unused302[81];     // 302: carried unread
  le32 PasswordCrc;          // 383: upper-cased name CRC of the password
  uint8_t Unused387[47];     // 387: carried unread
  uint8_t Attribute;         // 434: bit 0 the record is deleted
  uint8_t Unused435[1];      // 435: carried unread
  le32 UserFlags;            // 436: 32 flag bits (area access)
  uint8_t Unused440[10];     // 440: carried unread
  le16 Security;             // 450: security level
  uint8_t Unused452[465];    // 452: carried unread
  PString<35> ForwardTo;     // 917: when set, mail for this user goes to that name
  uint8_t Unused953[7];      // 953: carried unread
  le16 MsgsPosted;           // 960: the user's message counter
  uint8_t Unused962[7];      // 962: carried unread
  uint8_t NoPasswordMarker;  // 969: 0 lets a user without password in (news server)
  uint8_t Unused970[46];     // 970: carried unread
};
static_assert(sizeof(UserRecord) == 1016);
static_assert(offsetof(UserRecord, Name) == 0);
static_assert(offsetof(UserRecord, Handle) == 266);
static_assert(offsetof(UserRecord, PasswordCrc) == 383);
static_assert(offsetof(UserRecord, Attribute) == 434);
static_assert(offsetof(UserRecord, UserFlags) == 436);
static_assert(offsetof(UserRecord, Security) == 450);
static_assert(offsetof(UserRecord, ForwardTo) == 917);
static_assert(offsetof(UserRecord, MsgsPosted) == 960);
static_assert(offsetof(UserRecord, NoPasswordMarker) == 969);

// One record of usersidx.bbs.
struct UserIndexRecord {
  le32 NameCrc;    // 0: upper-cased name CRC of Name
  le32 HandleCrc;  // 4: upper-cased name CRC of Handle
};
static_assert(sizeof(UserIndexRecord) == 8);
static_assert(offsetof(UserIndexRecord, HandleCrc) == 4);

// One record of lastread.bbs: the last message read in each Hudson board.
constexpr int kLastReadBoards = 200;
struct LastReadRecord {
  le16 LastRead[kLastReadBoards];  // 0: board b (from 1) at index b - 1
};
static_assert(sizeof(LastReadRecord) == 400);

// The extension record of usersqor.bbs. The suite keeps no data of its own
// there, so the record is empty and the file is never touched.
struct UserExtRecord {};
constexpr bool kUsesExtensionRecord = false;

constexpr int32_t kUserRecordSize = sizeof(UserRecord);
constexpr int32_t kUserIndexRecordSize = sizeof(UserIndexRecord);
constexpr int32_t kLastReadRecordSize = sizeof(LastReadRecord);

constexpr uint8_t kUserDeletedBit = 0x01;

inline bool IsUserDeleted(const UserRecord& u) { return (u.Attribute & kUserDeletedBit) != 0; }

// The fast-index record that belongs to a user record.
UserIndexRecord MakeUserIndexRecord(const UserRecord& u);

// The name to deliver a user's mail to: ForwardTo when set, else empty.
inline std::string ForwardAddress(const UserRecord& u) { return u.ForwardTo.Get(); }

// Password check of the news server: a user without password (the CRC of
// the empty text and a marker of 0) is let in with any password; otherwise
// the upper-cased name CRC of the password must match, so letter case does
// not count.
bool UserPasswordMatches(const UserRecord& u, const std::string& password);

// Stores a password into a user record (its upper-cased name CRC).
void SetUserPassword(UserRecord& u, const std::string& password);
