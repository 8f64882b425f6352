// [area N]: one message area, N its area number (1-65535). Records of
// messages.ra and messages.qor are written in the order of the sections, and
// messages.rdx (word i = record number of area i+1, 0 when none) beside them
// in the system path.
//   Name            area name (40)
//   Kind            local, netmail, echomail, or 0-4
//   Format          J (JAM, default), S (Squish) or H (Hudson)
//   BasePath        JAM/Squish: directory and base name without extension
//                   (a Hudson area is board N of the base in MsgBasePath,
//                   so N must be 1-200)
//   TearAndOrigin   yes/no; default yes for echomail
//   HandleSigned    yes/no: news posts signed with the user's handle
//   Origin          origin line (60); empty: the system's default
//   Aka             number of the area's own address (0-255)
//   Privacy         1: an area of private messages
//   ReadSecurity WriteSecurity SysopSecurity          0-65535
//   ReadFlagsOn ReadFlagsOff WriteFlagsOn WriteFlagsOff SysopFlagsOn SysopFlagsOff  32-bit
//   MinAge          0-255
//   NewsGroup       newsgroup name (128)
//   Published       yes/no: offered as a newsgroup
//   OwnName         yes/no: authenticated posters write under their BBS name
//   NewsAccess      0 read only, 1 open, 2 posting needs authentication, 3 all need it
//   FileArea        file area for decoded attachments; 0 none
#include <cstring>

#include "msgbase/MessageAreas.h"
#include "tools/qorsetup/SetupSection.h"

namespace {

void SetBit(uint8_t& byte, int bit, bool on) {
  if (on)
    byte = uint8_t(byte | (1u << bit));
  else
    byte = uint8_t(byte & ~(1u << bit));
}

template <typename Field>
std::string SetNumber(Field& field, const std::string& value, long long max) {
  long long n = 0;
  std::string why = ParseNumber(value, 0, max, n);
  if (why.empty()) field = decltype(field.Get())(n);
  return why;
}

std::string SetByte(uint8_t& field, const std::string& value, long long max) {
  long long n = 0;
  std::string why = ParseNumber(value, 0, max, n);
  if (why.empty()) field = uint8_t(n);
  return why;
}

class AreaSection : public SetupSection {
 public:
  explicit AreaSection(uint16_t areaNum) {
    Area.AreaNum = areaNum;
    Ext.AreaNum = areaNum;
    SetBit(Area.Attribute, kAttrJamBase, true);
  }

  std::string Set(const std::string& key, const std::string& value, SetupOutput& out) override {
    std::string k = LowerKey(key);
    if (k == "name") return SetText(Area.Name, value);
    if (k == "kind") {
      static const char* const kKinds[] = {"local", "netmail", "echomail"};
      for (uint8_t i = 0; i < 3; ++i)
        if (LowerKey(value) == kKinds[i]) {
          Area.Kind = i;
          return {};
        }
      return SetByte(Area.Kind, value, 4);
    }
    if (k == "format") {
      std::string f = LowerKey(value);
      if (f != "j" && f != "s" && f != "h" && f != "jam" && f != "squish" && f != "hudson")
        return "format \"" + value + "\" is not J, S or H";
      SetBit(Area.Attribute, kAttrJamBase, f[0] == 'j');
      SetBit(Ext.ExtAttribute, kExtAttrSquishBase, f[0] == 's');
      return {};
    }
    if (k == "basepath") {
      std::string path = out.ResolvePath(value);
      if (!path.empty() && path.back() == '/') return "base path \"" + value + "\" names a directory, not a base";
      std::string why = SetText(Area.BasePath, path);
      if (why.empty() && path.find('/') != std::string::npos)
        out.Directories[path.substr(0, path.rfind('/') + 1)] = true;
      return why;
    }
    if (k == "tearandorigin") return SetFlag(Area.Attribute, kAttrTearAndOrigin, value, &TearGiven);
    if (k == "handlesigned") return SetFlag(Area.Attribute, kAttrHandleSigned, value, nullptr);
    if (k == "origin") return SetText(Area.OriginLine, value);
    if (k == "aka") return SetByte(Area.AkaNumber, value, 255);
    if (k == "privacy") return SetByte(Area.AreaPrivacy, value, 255);
    if (k == "minage") return SetByte(Area.MinAge, value, 255);
    if (k == "readsecurity") return SetNumber(Area.ReadSecurity, value, 65535);
    if (k == "writesecurity") return SetNumber(Area.WriteSecurity, value, 65535);
    if (k == "sysopsecurity") return SetNumber(Area.SysopSecurity, value, 65535);
    struct Flags {
      const char* Name;
      le32 MessageAreaRecord::*Field;
    };
    static const Flags kFlags[] = {
        {"readflagson", &MessageAreaRecord::ReadFlagsOn},   {"readflagsoff", &MessageAreaRecord::ReadFlagsOff},
        {"writeflagson", &MessageAreaRecord::WriteFlagsOn}, {"writeflagsoff", &MessageAreaRecord::WriteFlagsOff},
        {"sysopflagson", &MessageAreaRecord::SysopFlagsOn}, {"sysopflagsoff", &MessageAreaRecord::SysopFlagsOff},
    };
    for (const Flags& f : kFlags)
      if (k == f.Name) return SetNumber(Area.*(f.Field), value, 0xFFFFFFFFll);
    if (k == "newsgroup") return SetText(Ext.NewsGroup, value);
    if (k == "published") return SetFlag(Ext.ExtAttribute, kExtAttrNewsGroup, value, nullptr);
    if (k == "ownname") return SetFlag(Ext.ExtAttribute, kExtAttrOwnName, value, nullptr);
    if (k == "newsaccess") return SetByte(Ext.NewsAccess, value, 3);
    if (k == "filearea") return SetNumber(Ext.FileArea, value, 0xFFFFFFFFll);
    return "unknown key \"" + key + "\" in [area]";
  }

  std::string Finish(SetupOutput& out) override {
    if (!TearGiven) SetBit(Area.Attribute, kAttrTearAndOrigin, Area.Kind == kAreaEchomail);
    bool jam = ReadBit(Area.Attribute, kAttrJamBase), squish = ReadBit(Ext.ExtAttribute, kExtAttrSquishBase);
    if ((jam || squish) && Area.BasePath.Get().empty()) return "a JAM or Squish area needs a BasePath";
    // A Hudson area is a board of the shared base: boards are 1 to 200.
    if (!jam && !squish && Area.AreaNum > 200) return "a Hudson area is a board: its area number must be 1 to 200";

    std::string dir = out.Ra.SystemPath.Get();
    std::string& ra = out.Files[dir + "messages.ra"];
    std::string& qor = out.Files[dir + "messages.qor"];
    std::string& rdx = out.Files[dir + "messages.rdx"];
    if (ra.size() % sizeof Area != 0 || qor.size() / sizeof Ext != ra.size() / sizeof Area)
      return "messages.ra and messages.qor are out of step";
    AppendIndexedRecord(ra, rdx, Area.AreaNum, &Area, sizeof Area);
    qor.append(reinterpret_cast<const char*>(&Ext), sizeof Ext);
    return {};
  }

 private:
  std::string SetFlag(uint8_t& byte, int bit, const std::string& value, bool* given) {
    bool on = false;
    std::string why = ParseBoolean(value, on);
    if (!why.empty()) return why;
    SetBit(byte, bit, on);
    if (given) *given = true;
    return {};
  }

  MessageAreaRecord Area{};
  MessageAreaExtRecord Ext{};
  bool TearGiven = false;
};

const SectionRegistration kArea("area", [](const std::string& argument, std::string& error) {
  long long n = 0;
  error = ParseNumber(argument, 1, 65535, n);
  if (!error.empty()) {
    error = "[area N] needs an area number from 1 to 65535: " + error;
    return std::unique_ptr<SetupSection>();
  }
  return std::unique_ptr<SetupSection>(std::make_unique<AreaSection>(uint16_t(n)));
});

}  // namespace
