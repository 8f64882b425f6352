/*
 * Answers yes or no to access questions from the user, area and message data passed in. Area
 * checks need both the security level and the flags to pass, the latter through FlagsMatch.
 * Nothing is kept between calls: the allow list is read from its file each time, so an edit counts
 * at the next check.
 */
#include "server/NewsAccess.h"

#include <fstream>

#include "runtime/NameCase.h"
#include "text/TextTrim.h"

bool FlagsMatch(uint32_t UserFlags, uint32_t On, uint32_t Off) {
  // With On = 5 and UserFlags = 1, 5 & ~1 leaves 4, a missing flag, so the answer is no. Zero
  // masks demand nothing.
  return (On & ~UserFlags) == 0 && (Off & UserFlags) == 0;
}

bool CheckAreaAccess(const UserRecord& User, const MessageAreaRecord& Area, bool ForRead) {
  if (Area.Name.Get().empty() || Area.AreaNum.Get() == 0) return false;
  const uint16_t security = User.Security.Get();
  if (ForRead) {
    if (Area.ReadSecurity.Get() > security) return false;
    if (!FlagsMatch(User.UserFlags.Get(), Area.ReadFlagsOn.Get(), Area.ReadFlagsOff.Get())) return false;
  } else {
    if (Area.WriteSecurity.Get() > security) return false;
    if (!FlagsMatch(User.UserFlags.Get(), Area.WriteFlagsOn.Get(), Area.WriteFlagsOff.Get())) return false;
  }
  return Area.MinAge == 0;
}

bool IsAreaSysop(const UserRecord& User, const MessageAreaRecord& Area) {
  return FlagsMatch(User.UserFlags.Get(), Area.SysopFlagsOn.Get(), Area.SysopFlagsOff.Get()) &&
         User.Security.Get() >= Area.SysopSecurity.Get();
}

bool CanReadMessage(const UserRecord& User, bool IsPrivate, bool IsSysop, const std::string& ToName) {
  if (!IsPrivate || IsSysop) return true;
  const std::string to = UpperCase437(ToName);
  if (to == "ALL") return true;
  const std::string name = UpperCase437(User.Name.Get()), handle = UpperCase437(User.Handle.Get());
  return (!name.empty() && to == name) || (!handle.empty() && to == handle);
}

bool AllowListPermits(const std::string& Directory, const std::string& Group, const std::string& UserName) {
  std::ifstream list(Directory + "ALLOW-" + Group, std::ios::binary);
  if (!list) return true;
  const std::string user = UpperCase437(TrimBlanksAndTabs(UserName));
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tested before trimming, so only a "%" in the first column marks a comment.
    if (!line.empty() && line[0] == '%') continue;
    // Without the test for an empty user, a blank line in the list would admit a caller with no
    // name.
    if (!user.empty() && UpperCase437(TrimBlanksAndTabs(line)) == user) return true;
  }
  return false;
}
