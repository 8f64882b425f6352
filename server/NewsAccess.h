// Who may read and post where: the access levels of newsgroups, the
// security level and flag checks of the message areas, the area sysop,
// private messages and the allow lists.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/MessageAreas.h"
#include "userbase/UserRecords.h"

// Who may use a newsgroup: the NewsAccess byte of its area's ext record,
// kept there as it is. A byte above 3 posts like Open but is not listed as
// open for posting.
enum class NewsAccessLevel : uint8_t {
  ReadOnly = 0,        // nobody posts
  Open = 1,            // everybody reads and posts
  PostNeedsLogin = 2,  // posting needs authentication
  AllNeedLogin = 3,    // reading and posting need it
};
inline NewsAccessLevel AccessLevelOf(const MessageAreaExtRecord& Ext) { return NewsAccessLevel(Ext.NewsAccess); }
inline bool ReadNeedsLogin(NewsAccessLevel A) { return A == NewsAccessLevel::AllNeedLogin; }
inline bool PostNeedsLogin(NewsAccessLevel A) {
  return A == NewsAccessLevel::PostNeedsLogin || A == NewsAccessLevel::AllNeedLogin;
}
// LIST's "y": a known level that lets somebody post.
inline bool ListedAsPosting(NewsAccessLevel A) {
  return A >= NewsAccessLevel::Open && A <= NewsAccessLevel::AllNeedLogin;
}

// Every bit of On set in UserFlags and no bit of Off.
bool FlagsMatch(uint32_t UserFlags, uint32_t On, uint32_t Off);
// Read (ForRead) or write permission: a used area, the security level, the
// flags, and no minimum age (a reader's age is not known).
bool CheckAreaAccess(const UserRecord& User, const MessageAreaRecord& Area, bool ForRead);
bool IsAreaSysop(const UserRecord& User, const MessageAreaRecord& Area);
// False only for a private message (not to "All") that is neither to the
// user's name nor handle, unless the user is the area's sysop. An empty
// name or handle never matches, so nobody without a login reads one.
bool CanReadMessage(const UserRecord& User, bool IsPrivate, bool IsSysop, const std::string& ToName);
// The allow list "ALLOW-<Group>" in Directory: no file lets every
// authenticated user post; otherwise a line (trimmed, letter case ignored,
// "%" lines are comments) must name the user.
bool AllowListPermits(const std::string& Directory, const std::string& Group, const std::string& UserName);
