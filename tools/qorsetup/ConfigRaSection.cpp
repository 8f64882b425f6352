// [config.ra] and [config.qor]: the fields of the two configuration
// records that the suite reads.
//
// [config.ra]
//   SystemPath MsgBasePath AttachPath SemaphorePath FileBasePath
//   Directory751 Directory812 Directory934 Directory3152 Directory5754
//     directories; relative ones are inside the system directory, created
//     when missing. SystemPath defaults to the system directory itself.
//   SystemName OriginLine SysopName Location MonitorPassword   texts
//   MultiLine (yes/no)   LogStyle (0-255)   Address 0 .. Address 9 (2:280/1[.0])
// [config.qor]
//   UtilityLogFileName   the system log; relative names are inside the
//     system directory, whose log directory is created.
#include "tools/qorsetup/SetupSection.h"

namespace {

class ConfigRaSection : public SetupSection {
 public:
  std::string Set(const std::string& key, const std::string& value, SetupOutput& out) override {
    ConfigRecord& r = out.Ra;
    std::string k = LowerKey(key);
    struct Directory {
      const char* Name;
      DirectoryField ConfigRecord::*Field;
    };
    static const Directory kDirectories[] = {
        {"systempath", &ConfigRecord::SystemPath},       {"msgbasepath", &ConfigRecord::MsgBasePath},
        {"attachpath", &ConfigRecord::AttachPath},       {"semaphorepath", &ConfigRecord::SemaphorePath},
        {"filebasepath", &ConfigRecord::FileBasePath},   {"directory751", &ConfigRecord::Directory751},
        {"directory812", &ConfigRecord::Directory812},   {"directory934", &ConfigRecord::Directory934},
        {"directory3152", &ConfigRecord::Directory3152}, {"directory5754", &ConfigRecord::Directory5754},
    };
    for (const Directory& d : kDirectories) {
      if (k != d.Name) continue;
      return SetDirectory(r.*(d.Field), value, out);
    }
    if (k == "systemname") return SetText(r.SystemName, value);
    if (k == "originline") return SetText(r.OriginLine, value);
    if (k == "sysopname") return SetText(r.SysopName, value);
    if (k == "location") return SetText(r.Location, value);
    if (k == "monitorpassword") return SetText(r.MonitorPassword, value);
    if (k == "multiline") {
      bool b = false;
      std::string why = ParseBoolean(value, b);
      if (why.empty()) r.MultiLine = b ? 1 : 0;
      return why;
    }
    if (k == "logstyle") {
      long long n = 0;
      std::string why = ParseNumber(value, 0, 255, n);
      if (why.empty()) r.LogStyle = uint8_t(n);
      return why;
    }
    if (k.rfind("address", 0) == 0) {
      std::string index = k.substr(7);
      while (!index.empty() && index[0] == ' ') index.erase(0, 1);
      long long n = 0;
      if (index.empty() || !ParseNumber(index, 0, 9, n).empty() || index[0] == '+' || index[0] == '-')
        return "unknown key \"" + key + "\" (addresses are \"Address 0\" to \"Address 9\")";
      return ParseAddress(value, r.Address[n]);
    }
    return "unknown key \"" + key + "\" in [config.ra]";
  }
};

class ConfigQorSection : public SetupSection {
 public:
  std::string Set(const std::string& key, const std::string& value, SetupOutput& out) override {
    if (LowerKey(key) == "utilitylogfilename") {
      std::string path = out.ResolvePath(value);
      std::string why = SetText(out.Qor.UtilityLogFileName, path);
      // The log's directory is made with the system, so the first line finds it.
      size_t slash = path.rfind('/');
      if (why.empty() && slash != std::string::npos && slash > 0) out.Directories[path.substr(0, slash + 1)] = true;
      return why;
    }
    return "unknown key \"" + key + "\" in [config.qor]";
  }
};

template <typename T>
std::unique_ptr<SetupSection> WithoutArgument(const std::string& argument, std::string& error, const char* kind) {
  if (!argument.empty()) {
    error = std::string("section [") + kind + "] takes no argument";
    return nullptr;
  }
  return std::make_unique<T>();
}

const SectionRegistration kConfigRa("config.ra", [](const std::string& a, std::string& e) {
  return WithoutArgument<ConfigRaSection>(a, e, "config.ra");
});
const SectionRegistration kConfigQor("config.qor", [](const std::string& a, std::string& e) {
  return WithoutArgument<ConfigQorSection>(a, e, "config.qor");
});

}  // namespace
