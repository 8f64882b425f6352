// qorsetup --dump: the text description of an existing system directory,
// every setting the sections can write, so that running qorsetup on it in an
// empty directory writes the same bytes into every field it knows.
//
// Paths inside the system directory are written relative to it (qorsetup
// stores them whole, so the description then rebuilds the system wherever it
// is written); others as they are stored. Texts are in double quotes when
// they need them. What a description cannot carry is left
// out: the node program's bytes (NodeProgram), last-read pointers, and every
// field of the records that qorsetup does not write.
#include <cstring>
#include <fstream>
#include <sstream>

#include "mailgate/FileAreaRecords.h"
#include "msgbase/MessageAreas.h"
#include "runtime/LittleEndian.h"
#include "server/NewsRecords.h"
#include "server/TelnetRecord.h"
#include "tools/qorsetup/SetupSection.h"
#include "userbase/UserRecords.h"

namespace {

// Turns the binary records of a system directory back into section text. DumpSystem loads
// config.ra and config.qor first, because their paths tell where the other files lie, and gives up
// if either is missing or short. The Dump functions then append their sections in turn to one
// shared Writer, whose Text becomes the result. Any other file that cannot be opened just leaves
// its sections out.
bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

// A value as the reader takes it back: quoted when it is empty, starts or
// ends with a blank, starts with a quote, or holds what would start a comment.
std::string Quoted(const std::string& value) {
  // Wider than the reader needs, since it starts a comment only where "#" or ";" follows a blank.
  // Quotes inside the value go out unescaped, because SetKeyLine takes off just the outer pair.
  bool quote = value.empty() || value.front() == ' ' || value.back() == ' ' || value.front() == '"' ||
               value.front() == '\t' || value.back() == '\t' || value.find('#') != std::string::npos ||
               value.find(';') != std::string::npos;
  return quote ? "\"" + value + "\"" : value;
}

// Collects the description in Text in the order of the calls, so a key belongs to the last Section
// written before it. Path, TextKey, Number and Flag drop empty, zero or off values; Key writes
// even an empty one, as "".
class Writer {
 public:
  explicit Writer(std::string systemDir) : SystemDir(std::move(systemDir)) {}
  // A path inside the system directory relative to it, so that the
  // description rebuilds the system wherever it is written; others whole.
  void Path(const std::string& key, const std::string& value) {
    if (value.empty()) return;
    // For SystemDir "/srv/bbs/", both "/srv/bbs/" and "/srv/bbs" become ".", and "/srv/bbs/msg/"
    // becomes "msg/". The final "/" in SystemDir keeps "/srv/bbs2/" from matching as a prefix.
    if (value == SystemDir || value + "/" == SystemDir)
      Key(key, ".");
    else if (value.compare(0, SystemDir.size(), SystemDir) == 0)
      Key(key, value.substr(SystemDir.size()));
    else
      Key(key, value);
  }
  void Section(const std::string& header) { Text += (Text.empty() ? "" : "\n") + header + "\n"; }
  void Key(const std::string& key, const std::string& value) { Text += key + " = " + Quoted(value) + "\n"; }
  void TextKey(const std::string& key, const std::string& value) {
    if (!value.empty()) Key(key, value);
  }
  // Pass always where a left-out key would not read back as zero, or where the value should show
  // in any case.
  void Number(const std::string& key, long long value, bool always = false) {
    if (always || value != 0) Text += key + " = " + std::to_string(value) + "\n";
  }
  void Flag(const std::string& key, bool on, bool always = false) {
    if (always || on) Text += key + " = " + (on ? "yes" : "no") + "\n";
  }
  void Comment(const std::string& text) { Text += "# " + text + "\n"; }
  std::string Text;

 private:
  std::string SystemDir;  // absolute, with its final "/"
};

// The division drops an incomplete record at the end, so a file of two and a half records gives
// two. Copying into typed records avoids reading them at the string's own alignment.
template <typename Record>
std::vector<Record> Records(const std::string& bytes) {
  std::vector<Record> out(bytes.size() / sizeof(Record));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Record));
  return out;
}

std::string AddressText(const NetAddress& a) {
  std::string t = std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
  // ParseAddress fills in point 0 when none is given, so leaving it out loses nothing.
  if (a.Point != 0) t += "." + std::to_string(a.Point);
  return t;
}

// A directory field of config.ra as a path for the other files: relative
// ones (and an empty one) are inside the system directory.
std::string Under(const std::string& systemDir, const std::string& field) {
  // Callers append file names directly to the result, so a stored field must end in its separator,
  // as SetDirectory leaves it.
  if (field.empty()) return systemDir;
  return field[0] == '/' ? field : systemDir + field;
}

void DumpConfig(const ConfigRecord& ra, const QorConfigRecord& qor, Writer& w) {
  w.Section("[config.ra]");
  const std::pair<const char*, const DirectoryField ConfigRecord::*> kDirectories[] = {
      {"SystemPath", &ConfigRecord::SystemPath},       {"MsgBasePath", &ConfigRecord::MsgBasePath},
      {"AttachPath", &ConfigRecord::AttachPath},       {"SemaphorePath", &ConfigRecord::SemaphorePath},
      {"FileBasePath", &ConfigRecord::FileBasePath},   {"Directory751", &ConfigRecord::Directory751},
      {"Directory812", &ConfigRecord::Directory812},   {"Directory934", &ConfigRecord::Directory934},
      {"Directory3152", &ConfigRecord::Directory3152}, {"Directory5754", &ConfigRecord::Directory5754},
  };
  // Path leaves out empty fields, so unset directories do not appear.
  for (const auto& [key, field] : kDirectories) w.Path(key, (ra.*field).Get());
  w.TextKey("SystemName", ra.SystemName.Get());
  w.TextKey("OriginLine", ra.OriginLine.Get());
  w.TextKey("SysopName", ra.SysopName.Get());
  w.TextKey("Location", ra.Location.Get());
  w.TextKey("MonitorPassword", ra.MonitorPassword.Get());
  w.Flag("MultiLine", ra.MultiLine != 0, true);
  w.Number("LogStyle", ra.LogStyle, true);
  for (int i = 0; i < 10; ++i) {
    const NetAddress& a = ra.Address[i];
    // An address of four zeros counts as unset. The index is written with each one, so a gap
    // between used addresses survives.
    if (a.Zone || a.Net || a.Node || a.Point) w.Key("Address " + std::to_string(i), AddressText(a));
  }
  w.Section("[config.qor]");
  w.Path("UtilityLogFileName", qor.UtilityLogFileName.Get());
}

void DumpAreas(const std::string& dir, Writer& w) {
  std::string raBytes, qorBytes;
  if (!ReadWhole(dir + "messages.ra", raBytes)) return;
  // The result is ignored on purpose: without messages.qor the bytes stay empty and each area gets
  // a zeroed extension record below.
  ReadWhole(dir + "messages.qor", qorBytes);
  std::vector<MessageAreaRecord> areas = Records<MessageAreaRecord>(raBytes);
  std::vector<MessageAreaExtRecord> exts = Records<MessageAreaExtRecord>(qorBytes);
  static const char* const kKinds[] = {"local", "netmail", "echomail"};
  for (size_t i = 0; i < areas.size(); ++i) {
    const MessageAreaRecord& a = areas[i];
    // Skipping by continue still advances i, which keeps later areas matched with their extension
    // records; the two files are paired by position, not by area number.
    if (a.AreaNum.Get() == 0) continue;  // an unused record
    MessageAreaExtRecord e{};
    if (i < exts.size()) e = exts[i];
    w.Section("[area " + std::to_string(a.AreaNum.Get()) + "]");
    w.Key("Name", a.Name.Get());
    // Kinds 0 to 2 have names; a higher value would run past the table and is written as a number.
    if (a.Kind < 3)
      w.Key("Kind", kKinds[a.Kind]);
    else
      w.Number("Kind", a.Kind);
    const bool jam = ReadBit(a.Attribute, kAttrJamBase), squish = ReadBit(e.ExtAttribute, kExtAttrSquishBase);
    // The tests run in order: J wins if both bits are set, and H stands for neither.
    w.Key("Format", jam ? "J" : squish ? "S" : "H");
    w.Path("BasePath", a.BasePath.Get());
    w.Flag("TearAndOrigin", ReadBit(a.Attribute, kAttrTearAndOrigin), true);
    w.Flag("HandleSigned", ReadBit(a.Attribute, kAttrHandleSigned));
    w.TextKey("Origin", a.OriginLine.Get());
    w.Number("Aka", a.AkaNumber);
    w.Number("Privacy", a.AreaPrivacy);
    w.Number("MinAge", a.MinAge);
    w.Number("ReadSecurity", a.ReadSecurity.Get());
    w.Number("WriteSecurity", a.WriteSecurity.Get());
    w.Number("SysopSecurity", a.SysopSecurity.Get());
    w.Number("ReadFlagsOn", a.ReadFlagsOn.Get());
    w.Number("ReadFlagsOff", a.ReadFlagsOff.Get());
    w.Number("WriteFlagsOn", a.WriteFlagsOn.Get());
    w.Number("WriteFlagsOff", a.WriteFlagsOff.Get());
    w.Number("SysopFlagsOn", a.SysopFlagsOn.Get());
    w.Number("SysopFlagsOff", a.SysopFlagsOff.Get());
    w.TextKey("NewsGroup", e.NewsGroup.Get());
    // Written apart from NewsGroup, since the bit and the group name are stored separately and one
    // may be set without the other.
    w.Flag("Published", ReadBit(e.ExtAttribute, kExtAttrNewsGroup));
    w.Flag("OwnName", ReadBit(e.ExtAttribute, kExtAttrOwnName));
    w.Number("NewsAccess", e.NewsAccess);
    w.Number("FileArea", e.FileArea.Get());
  }
}

void DumpFileAreas(const std::string& dir, Writer& w) {
  std::string bytes;
  if (!ReadWhole(dir + "files.ra", bytes)) return;
  for (const FilesRecord& f : Records<FilesRecord>(bytes)) {
    // An area without a directory is left out because FileAreaSection refuses such a section in
    // Finish.
    if (f.AreaNum.Get() == 0 || f.FilePath.Get().empty()) continue;
    w.Section("[filearea " + std::to_string(f.AreaNum.Get()) + "]");
    w.Path("Directory", f.FilePath.Get());
  }
}

void DumpUsers(const std::string& dir, Writer& w) {
  std::string bytes;
  if (!ReadWhole(dir + "users.bbs", bytes)) return;
  std::vector<UserRecord> users = Records<UserRecord>(bytes);
  for (size_t n = 0; n < users.size(); ++n) {
    const UserRecord& u = users[n];
    // The number is the record's position in users.bbs, counted from 0. No record is skipped, not
    // even a deleted one, so the positions stay as they are.
    w.Section("[user " + std::to_string(n) + "]");
    w.Key("Name", u.Name.Get());
    w.TextKey("Handle", u.Handle.Get());
    // Written even when 0, so the stored value is always visible in the description.
    w.Number("PasswordCrc", u.PasswordCrc.Get(), true);
    w.Number("NoPasswordMarker", u.NoPasswordMarker);
    w.Number("Security", u.Security.Get());
    w.Number("Flags", u.UserFlags.Get());
    w.TextKey("ForwardTo", u.ForwardTo.Get());
    w.Number("MsgsPosted", u.MsgsPosted.Get());
    w.Flag("Deleted", (u.Attribute & kUserDeletedBit) != 0);
  }
}

void DumpNewsServer(const std::string& dir, Writer& w) {
  std::string bytes;
  // A file shorter than one record is treated like a missing one; bytes beyond the record are
  // ignored.
  if (!ReadWhole(dir + "nwserver.qor", bytes) || bytes.size() < sizeof(ServerRecord)) return;
  ServerRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  w.Section("[newsserver]");
  // Must be written even when 0: NewsServerSection starts from 250 sessions, so a left-out 0 would
  // come back as 250.
  w.Number("MaxSessions", r.MaxSessions.Get(), true);
  w.Number("Port", r.Port.Get(), true);
  w.TextKey("MailDomain", r.MailDomain.Get());
  const uint32_t flags = r.ServerFlags.Get();
  // The constants are bit numbers, not masks, hence the shift; NewsServerSection sets the bits the
  // same way.
  w.Flag("SystemNameLogin", flags & (1u << kServerSystemNameLogin));
  w.Flag("OverviewCounts", flags & (1u << kServerOverviewCounts));
  w.Flag("CountPosts", flags & (1u << kServerCountPosts));
  w.Flag("ListNeedsLogin", flags & (1u << kServerListNeedsLogin));
}

void DumpTelnet(const std::string& systemDir, const std::string& systemPath, Writer& w) {
  std::string bytes;
  // The dumped directory is tried first and the configured system path only if that read fails. A
  // short file found first ends the search without a section.
  if ((!ReadWhole(systemDir + "telnet.qor", bytes) && !ReadWhole(systemPath + "telnet.qor", bytes)) ||
      bytes.size() < sizeof(TelnetRecord))
    return;
  TelnetRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  w.Section("[telnet]");
  w.Number("MaxSessions", r.MaxSessions.Get(), true);
  w.Number("Port", r.Port.Get(), true);
  w.Number("StartNode", r.StartNode.Get(), true);
  w.Path("BbsDirectory", r.BbsDirectory.Get());
  w.Path("WorkDirTemplate", r.WorkDirTemplate.Get());
  w.Comment("the node program " + std::string(kNodeProgramName) + " itself is not part of the description");
}

}  // namespace

// On failure text is left untouched and error says why; on success text is replaced as a whole.
int DumpSystem(const std::string& systemDirectory, std::string& text, std::string& error) {
  std::string dir = AbsoluteDirectory(systemDirectory);
  // AbsoluteDirectory strips final separators except for the root, and both the file names below
  // and Writer's prefix test need one.
  if (dir.back() != '/') dir += '/';
  std::string raBytes, qorBytes;
  if (!ReadWhole(dir + "config.ra", raBytes) || !ReadWhole(dir + "config.qor", qorBytes)) {
    error = dir + ": no config.ra and config.qor to describe";
    return kSetupFileError;
  }
  if (raBytes.size() < sizeof(ConfigRecord) || qorBytes.size() < sizeof(QorConfigRecord)) {
    error = dir + ": config.ra or config.qor is shorter than its record";
    return kSetupFileError;
  }
  ConfigRecord ra;
  QorConfigRecord qor;
  std::memcpy(&ra, raBytes.data(), sizeof ra);
  std::memcpy(&qor, qorBytes.data(), sizeof qor);

  // Paths are shortened against the directory being dumped, not the stored SystemPath, so paths
  // stored for another location go out whole.
  Writer w(dir);
  w.Comment("System directory " + dir + ", written by qorsetup --dump");
  DumpConfig(ra, qor, w);
  // An empty or relative SystemPath is taken from the dumped directory, not from the current one.
  const std::string systemPath = Under(dir, ra.SystemPath.Get());
  DumpAreas(systemPath, w);
  DumpFileAreas(systemPath, w);
  // users.bbs is looked for in the message base directory, unlike the files of the other sections;
  // an empty MsgBasePath falls back to the dumped directory.
  DumpUsers(Under(dir, ra.MsgBasePath.Get()), w);
  DumpNewsServer(systemPath, w);
  DumpTelnet(dir, systemPath, w);
  text = w.Text;
  return kSetupDone;
}
