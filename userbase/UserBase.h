// Lookup, reading and writing of BBS users, and the repair of the parallel
// files (usersidx.bbs, lastread.bbs) when they have fallen behind users.bbs.
// All files lie in the message-base directory of config.ra; BBS nodes keep
// them open at the same time, so every open names its sharing.
#pragma once

#include <cstdint>
#include <string>

#include "userbase/UserRecords.h"

// Full name of a user file ("users.bbs", "usersidx.bbs", ...).
std::string UserFileName(const std::string& baseName);

// The search key of a name: trimmed, upper-cased, runs of spaces cut to one.
std::string UserSearchKey(const std::string& name);

// 0-based record number of the live user whose name or handle has the CRC of
// the key of Name, or -1. Repairs short parallel files first.
int32_t SearchUser(const std::string& Name);

// Reads user Index into User (zeroed first). 0, or the error: 100 when the
// record is not in the file (also for a negative Index).
int ReadUser(int32_t Index, UserRecord& User, UserExtRecord& UserExt);

// Writes User at Index into users.bbs and its fast-index record into
// usersidx.bbs. Index may name an existing record or the one just after the
// last; anything else is refused with 100 before a byte is written.
int WriteUser(const UserExtRecord& UserExt, const UserRecord& User, int32_t Index);

// Rebuild usersidx.bbs / lastread.bbs from users.bbs. The new file is written
// beside the old one and renamed over it, so the file never goes missing;
// when anything fails the old file stays as it was. 0 or the error code.
int RebuildUserIndex();
int RebuildLastRead();
