// [filearea N]: one file area, N its area number (1-65535). Records of
// files.ra are written in the order of the sections, and files.rdx (word
// i = record number of area i+1, 0 when none) beside it in the system path.
// The folders of the file databases (hdr, idx and txt under the
// FileBasePath of [config.ra]) are made too.
//   Directory   where the area's files are stored (40 characters with its
//               final "/"); created when the description is written
#include "mailgate/FileAreaRecords.h"
#include "runtime/PathSeparator.h"
#include "tools/qorsetup/SetupSection.h"

namespace {

class FileAreaSection : public SetupSection {
 public:
  explicit FileAreaSection(uint16_t areaNum) { Area.AreaNum = areaNum; }

  std::string Set(const std::string& key, const std::string& value, SetupOutput& out) override {
    if (LowerKey(key) != "directory") return "unknown key \"" + key + "\" in [filearea]";
    std::string path = out.ResolvePath(value);
    if (path.empty()) return "a file area needs a directory";
    path = AddSeparator(path);
    if (path.size() > sizeof Area.FilePath.Text)
      return "directory \"" + path + "\" is longer than its field (" + std::to_string(sizeof Area.FilePath.Text) +
             " characters)";
    Area.FilePath.Set(path);
    out.Directories[path] = true;
    return {};
  }

  std::string Finish(SetupOutput& out) override {
    if (Area.FilePath.Get().empty()) return "[filearea " + std::to_string(Area.AreaNum.Get()) + "] needs a Directory";
    std::string base = out.Ra.FileBasePath.Get();
    if (!base.empty())
      for (const char* sub : {"hdr/", "idx/", "txt/"}) out.Directories[base + sub] = true;

    std::string dir = out.Ra.SystemPath.Get();
    std::string& ra = out.Files[dir + "files.ra"];
    std::string& rdx = out.Files[dir + "files.rdx"];
    if (ra.size() % sizeof Area != 0) return "files.ra is out of step";
    AppendIndexedRecord(ra, rdx, Area.AreaNum.Get(), &Area, sizeof Area);
    return {};
  }

 private:
  FilesRecord Area{};
};

const SectionRegistration kFileArea("filearea", [](const std::string& argument, std::string& error) {
  long long n = 0;
  error = ParseNumber(argument, 1, 65535, n);
  if (!error.empty()) {
    error = "[filearea N] needs an area number from 1 to 65535: " + error;
    return std::unique_ptr<SetupSection>();
  }
  return std::unique_ptr<SetupSection>(std::make_unique<FileAreaSection>(uint16_t(n)));
});

}  // namespace
