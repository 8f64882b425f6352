// [user N]: user record N (from 0) of users.bbs; the sections must come in
// record order without gaps. usersidx.bbs and lastread.bbs (zero records) are
// built to match, all three in the message-base directory (MsgBasePath of
// [config.ra]; the system directory when that is empty). The suite keeps no
// extension record, so usersqor.bbs is not written.
//   Name        the user's name (35)
//   Handle      alias (35)
//   Password    stored only as its upper-cased name CRC; none: no password
//   PasswordCrc that CRC itself, a number (what qorsetup --dump writes)
//   NoPasswordMarker   0-255 (0 lets a user without password in)
//   Security    0-65535       Flags   32 flag bits as a number
//   ForwardTo   name to forward the user's mail to (35)
//   MsgsPosted  0-65535       Deleted yes/no
#include "tools/qorsetup/SetupSection.h"
#include "userbase/UserRecords.h"

namespace {

class UserSection : public SetupSection {
 public:
  explicit UserSection(long long recordNumber) : RecordNumber(recordNumber) { SetUserPassword(User, ""); }

  std::string Set(const std::string& key, const std::string& value, SetupOutput& /*out*/) override {
    std::string k = LowerKey(key);
    long long n = 0;
    std::string why;
    if (k == "name") return SetText(User.Name, value);
    if (k == "handle") return SetText(User.Handle, value);
    if (k == "forwardto") return SetText(User.ForwardTo, value);
    if (k == "password") {
      SetUserPassword(User, value);
      return {};
    }
    if (k == "passwordcrc") {
      if ((why = ParseNumber(value, 0, 0xFFFFFFFFll, n)).empty()) User.PasswordCrc = uint32_t(n);
      return why;
    }
    if (k == "nopasswordmarker") {
      if ((why = ParseNumber(value, 0, 255, n)).empty()) User.NoPasswordMarker = uint8_t(n);
      return why;
    }
    if (k == "security") {
      if ((why = ParseNumber(value, 0, 65535, n)).empty()) User.Security = uint16_t(n);
      return why;
    }
    if (k == "msgsposted") {
      if ((why = ParseNumber(value, 0, 65535, n)).empty()) User.MsgsPosted = uint16_t(n);
      return why;
    }
    if (k == "flags") {
      if ((why = ParseNumber(value, 0, 0xFFFFFFFFll, n)).empty()) User.UserFlags = uint32_t(n);
      return why;
    }
    if (k == "deleted") {
      bool on = false;
      if ((why = ParseBoolean(value, on)).empty())
        User.Attribute = uint8_t(on ? (User.Attribute | kUserDeletedBit) : (User.Attribute & ~kUserDeletedBit));
      return why;
    }
    return "unknown key \"" + key + "\" in [user]";
  }

  std::string Finish(SetupOutput& out) override {
    // A deleted record may be a blank slot of the user file.
    if (User.Name.Get().empty() && !(User.Attribute & kUserDeletedBit)) return "a user needs a Name";
    if (out.Ra.MsgBasePath.Get().empty()) SetDirectory(out.Ra.MsgBasePath, ".", out);
    std::string dir = out.Ra.MsgBasePath.Get();
    std::string& users = out.Files[dir + "users.bbs"];
    long long have = (long long)(users.size() / sizeof User);
    if (RecordNumber != have)
      return "user records must be described in order from 0; expected [user " + std::to_string(have) + "]";
    UserIndexRecord index = MakeUserIndexRecord(User);
    LastReadRecord lastRead{};
    users.append(reinterpret_cast<const char*>(&User), sizeof User);
    out.Files[dir + "usersidx.bbs"].append(reinterpret_cast<const char*>(&index), sizeof index);
    out.Files[dir + "lastread.bbs"].append(reinterpret_cast<const char*>(&lastRead), sizeof lastRead);
    return {};
  }

 private:
  long long RecordNumber;
  UserRecord User{};
};

const SectionRegistration kUser("user", [](const std::string& argument, std::string& error) {
  long long n = 0;
  error = ParseNumber(argument, 0, 1000000, n);
  if (!error.empty()) {
    error = "[user N] needs a record number from 0: " + error;
    return std::unique_ptr<SetupSection>();
  }
  return std::unique_ptr<SetupSection>(std::make_unique<UserSection>(n));
});

}  // namespace
