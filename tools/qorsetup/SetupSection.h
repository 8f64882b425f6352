// qorsetup writes a BBS system directory from a text description:
//
//   # comment (also ";")
//   [config.ra]
//   SystemPath = .
//   Address 0  = 2:280/1
//   SystemName = "My BBS"
//   [config.qor]
//   UtilityLogFileName = logs/system.log
//
// Each [kind] or [kind argument] section is read by a handler of that kind.
// Handlers register themselves: a handler file defines one static
// SectionRegistration, so a new section kind is one new file here. All
// values of a description are checked first; files are written only when
// every line is good.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ConfigRecords.h"
#include "runtime/NetAddress.h"

// What the description builds: the two configuration records (written as
// config.ra and config.qor) and any further files the sections produce.
struct SetupOutput {
  std::string BaseDir;  // the system directory being written, absolute, no final "/"
  ConfigRecord Ra{};
  QorConfigRecord Qor{};
  // Further files by path (relative ones are inside BaseDir), whole contents.
  std::map<std::string, std::string> Files;
  // Directories to create (absolute).
  std::map<std::string, bool> Directories;
  // Those of Files that are programs, written executable.
  std::map<std::string, bool> Programs;

  // value as a path: empty stays empty, "/..." as it stands, anything else
  // under BaseDir ("." is BaseDir itself).
  std::string ResolvePath(const std::string& value) const;
};

// One section of a description. Set is called for every key line, in
// order; Finish once after the whole description has been read (when every
// section's keys are known). Both return an error text, empty when all is well.
class SetupSection {
 public:
  virtual ~SetupSection() = default;
  virtual std::string Set(const std::string& key, const std::string& value, SetupOutput& out) = 0;
  virtual std::string Finish(SetupOutput& out) {
    (void)out;
    return {};
  }
};

// Makes the handler of one section; argument is the text after the kind in
// the header ("3" of "[area 3]"), empty when there is none. Returns null and
// sets error when the argument is not acceptable.
using SectionFactory = std::function<std::unique_ptr<SetupSection>(const std::string& argument, std::string& error)>;

struct SectionRegistration {
  SectionRegistration(const std::string& kind, SectionFactory factory);
};
// The handler factory for kind (letter case ignored), null when unknown.
const SectionFactory* FindSection(const std::string& kind);

// A key or kind in lower case (ASCII), for comparing without regard to case.
std::string LowerKey(std::string s);

// Value checks shared by the handlers; each returns an error text or "".
std::string ParseNumber(const std::string& value, long long min, long long max, long long& result);
std::string ParseBoolean(const std::string& value, bool& result);
std::string ParseAddress(const std::string& value, NetAddress& result);  // zone:net/node[.point]
template <size_t N, size_t Room>
std::string SetText(PString<N, Room>& field, const std::string& value) {
  if (value.size() > N)
    return "text of " + std::to_string(value.size()) + " characters is longer than its field (" +
           std::to_string(N) + ")";
  field.Set(value);
  return {};
}
// A directory field: resolved, a final "/" added, at most 60 characters;
// the directory is created when the description is written.
std::string SetDirectory(PString<60>& field, const std::string& value, SetupOutput& out);

// Appends the record of area areaNum to records (a file of fixed-size
// records) and enters its record number in index (word i = record number
// of area i+1, 0 when none), as messages.rdx and files.rdx hold them.
void AppendIndexedRecord(std::string& records, std::string& index, uint16_t areaNum, const void* record,
                         size_t size);

// dir as an absolute path without "." components or a final "/" ("/" for
// the root), read against the current directory.
std::string AbsoluteDirectory(const std::string& dir);

// Exit codes of qorsetup.
inline constexpr int kSetupDone = 0;
inline constexpr int kSetupBadDescription = 1;  // a line cannot be honoured
inline constexpr int kSetupFileError = 2;       // a file cannot be read or written; bad usage
inline constexpr int kSetupWouldReplace = 3;    // files exist and --force was not given

// Reads the description and writes the system directory. 0 on success;
// otherwise error names the line ("file:line: text") and nothing is written.
// Files that exist are replaced only when force is set, each kept first
// under the backup name given back in backups.
int RunSetup(const std::string& descriptionFile, const std::string& outputDir, bool force,
             std::vector<std::string>& backups, std::string& error);

// Writes the description of the system in systemDir (config.ra, config.qor
// and the files the sections describe) to text. 0 on success, otherwise
// kSetupFileError with error set.
int DumpSystem(const std::string& systemDir, std::string& text, std::string& error);
