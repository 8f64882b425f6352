// [telnet]: telnet.qor, the settings of the telnet gateway, in the system
// directory.
//   MaxSessions      most callers at once (0-250, default 250)
//   Port             TCP port of the telnet service (1-65535, default 23)
//   StartNode        node number of the first telnet caller (1-65535, default 1)
//   BbsDirectory     directory of the node program (default: the system directory)
//   WorkDirTemplate  the nodes' working directory, "*N" standing for the node
//                    number (default: node*N in the system directory)
//   NodeProgram      a program to install as the node program QORBBS.EXE
//                    in BbsDirectory (for test systems: the stand-in node)
// Relative directories are inside the system directory.
#include <fstream>
#include <sstream>

#include "server/TelnetRecord.h"
#include "runtime/PathSeparator.h"
#include "tools/qorsetup/SetupSection.h"

namespace {

class TelnetSection : public SetupSection {
 public:
  TelnetSection() {
    Record.MaxSessions = 250;
    Record.Port = 23;
    Record.StartNode = 1;
  }

  std::string Set(const std::string& key, const std::string& value, SetupOutput& out) override {
    std::string k = LowerKey(key);
    long long n = 0;
    std::string why;
    if (k == "maxsessions") {
      if ((why = ParseNumber(value, 0, 250, n)).empty()) Record.MaxSessions = int32_t(n);
      return why;
    }
    if (k == "port") {
      if ((why = ParseNumber(value, 1, 65535, n)).empty()) Record.Port = int32_t(n);
      return why;
    }
    if (k == "startnode") {
      if ((why = ParseNumber(value, 1, 65535, n)).empty()) Record.StartNode = int32_t(n);
      return why;
    }
    if (k == "bbsdirectory") {
      BbsDirectory = out.ResolvePath(value);
      BbsDirectory = AddSeparator(BbsDirectory);
      return SetText(Record.BbsDirectory, BbsDirectory);
    }
    if (k == "workdirtemplate") {
      WorkDirTemplate = out.ResolvePath(value);
      return SetText(Record.WorkDirTemplate, WorkDirTemplate);
    }
    if (k == "nodeprogram") {
      std::ifstream in(value, std::ios::binary);
      if (!in) return "node program \"" + value + "\" cannot be read";
      std::ostringstream bytes;
      bytes << in.rdbuf();
      NodeProgram = bytes.str();
      return {};
    }
    return "unknown key \"" + key + "\" in [telnet]";
  }

  std::string Finish(SetupOutput& out) override {
    if (BbsDirectory.empty()) {
      BbsDirectory = out.BaseDir + "/";
      if (std::string why = SetText(Record.BbsDirectory, BbsDirectory); !why.empty()) return why;
    }
    if (WorkDirTemplate.empty()) {
      WorkDirTemplate = out.BaseDir + "/node*N";
      if (std::string why = SetText(Record.WorkDirTemplate, WorkDirTemplate); !why.empty()) return why;
    }
    out.Directories[BbsDirectory] = true;
    if (!NodeProgram.empty()) {
      std::string path = BbsDirectory + kNodeProgramName;
      out.Files[path] = NodeProgram;
      out.Programs[path] = true;
    }
    out.Files["telnet.qor"].assign(reinterpret_cast<const char*>(&Record), sizeof Record);
    return {};
  }

 private:
  TelnetRecord Record{};
  std::string BbsDirectory, WorkDirTemplate, NodeProgram;
};

const SectionRegistration kTelnet("telnet", [](const std::string& argument, std::string& error) {
  std::unique_ptr<SetupSection> s;
  if (!argument.empty())
    error = "section [telnet] takes no argument";
  else
    s = std::make_unique<TelnetSection>();
  return s;
});

}  // namespace
