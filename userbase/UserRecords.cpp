/*
 * Reduces names, handles and passwords to CRCs through the one function UpperNameCrc, so index
 * entries, stored passwords and password checks agree whatever the letter case.
 */
#include "userbase/UserRecords.h"

#include "runtime/NameCase.h"

UserIndexRecord MakeUserIndexRecord(const UserRecord& u) {
  UserIndexRecord r;
  r.NameCrc = UpperNameCrc(u.Name.Get());
  r.HandleCrc = UpperNameCrc(u.Handle.Get());
  return r;
}

bool UserPasswordMatches(const UserRecord& u, const std::string& password) {
  if (u.PasswordCrc == UpperNameCrc("") && u.NoPasswordMarker == 0) return true;
  return u.PasswordCrc == UpperNameCrc(password);
}

void SetUserPassword(UserRecord& u, const std::string& password) {
  u.PasswordCrc = UpperNameCrc(password);
}
