/*
 * Keeps the steps of each entry twice: in a map from entry key to step list, and as lines of a
 * text file. The constructor loads the file into the map, Begin picks the entry that Record and
 * the lookups then work on, and Record extends the file before the map. The lookups read only the
 * map. Done and FinishOthers clean up on disk through Finish, drop the entries from the map and
 * have Rewrite bring the file in line with it.
 */
#include "mailgate/AttachmentJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "mailgate/FileAreaDatabase.h"
#include "mailgate/MailText.h"
#include "platform/DirectorySearch.h"
#include "platform/DiskFailure.h"
#include "platform/FileSystem.h"
#include "runtime/SystemLog.h"

namespace {

// The constructor saves the previous value in Outer and the destructor puts it back, so nested
// journals of one thread must end in reverse order of their making.
thread_local AttachmentJournal* CurrentJournal = nullptr;

constexpr unsigned kJournalPerms = 0600;

// Appends bytes to path and forces them to disk; false when any of it failed.
bool AppendDurably(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kJournalPerms);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  if (!ok) NoteDiskFailure("writing", fd, errno ? errno : ENOSPC);
  if (ok && ::fdatasync(fd) != 0) {
    NoteDiskFailure("flushing", fd, errno);
    ok = false;
  }
  // The close stands first in the condition so that the descriptor is released after a failed
  // write too.
  return ::close(fd) == 0 && ok;
}

bool IsDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

std::string AttachmentJournalName(const std::string& spoolName) {
  size_t dot = spoolName.find_last_of('.');
  size_t slash = spoolName.find_last_of('/');
  // A dot counts only behind the last slash: "/in.d/mail" becomes "/in.d/mail.att", not "/in.att".
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? spoolName.substr(0, dot) : spoolName) + ".att";
}

// The same record and text give the same 16 hex digits, which is how a retry finds its earlier
// steps. The key holds no blank, as the line format requires.
std::string AttachmentEntryKey(const SpoolRecord& record, const std::string& text) {
  // FNV-1a, 64 bits, over the fields that make an entry what it is.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 1099511628211ull;
    }
    // Without this, "ab" followed by "c" would hash like "a" followed by "bc".
    h ^= 0xFF;  // a field boundary
    h *= 1099511628211ull;
  };
  mix(SpoolEntryName(record));
  mix(std::to_string(int32_t(record.Area)) + "/" + std::to_string(int32_t(record.MsgNum)));
  mix(TextOf(text));
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

AttachmentJournal::AttachmentJournal(std::string fileName) : FileName(std::move(fileName)), Outer(CurrentJournal) {
  CurrentJournal = this;
  RemoveFile(FileName + ".$$$");  // a rewrite a kill cut short; the journal itself is whole
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool torn = !all.empty() && all.back() != '\n';
  // Only text up to the last newline is parsed; a file without any newline yields no lines.
  std::istringstream lines(all.substr(0, all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1));
  std::string line;
  while (std::getline(lines, line)) {
    // key, kind, then an index (L, S, D) and a text (B, L, S, A)
    size_t a = line.find(' ');
    if (a == std::string::npos) continue;
    // Only the first blanks separate fields, so names may hold blanks: "K S 0 my file.txt" gives
    // kind "S", index 0 and text "my file.txt". For B the text keeps number and directory
    // together; Finish splits them.
    size_t b = line.find(' ', a + 1);
    Step step;
    std::string key = line.substr(0, a);
    step.Kind = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    std::string rest = b == std::string::npos ? std::string() : line.substr(b + 1);
    if (step.Kind == "L" || step.Kind == "S" || step.Kind == "D") {
      size_t c = rest.find(' ');
      std::string index = rest.substr(0, c);
      if (!IsDigits(index)) continue;
      step.Index = std::stoi(index);
      step.Text = c == std::string::npos ? std::string() : rest.substr(c + 1);
    } else if (step.Kind == "B" || step.Kind == "A") {
      step.Text = rest;
    } else {
      continue;
    }
    Entries[key].push_back(step);
  }
  // A line cut short by a kill announced a step that was never taken.
  if (torn && !Rewrite()) LogEntry('!', "Unable to rewrite " + FileName);
}

AttachmentJournal::~AttachmentJournal() { CurrentJournal = Outer; }

AttachmentJournal* AttachmentJournal::Current() { return CurrentJournal; }

void AttachmentJournal::Begin(const std::string& key) {
  Entry = key;
  if (!key.empty()) SeenKeys.insert(key);
}

// Takes the step without its key, such as "S 0 name". The map is extended only after the line is
// on disk, so it never shows a step that the file lacks.
bool AttachmentJournal::Record(const std::string& step) {
  if (Entry.empty()) return false;
  if (!AppendDurably(FileName, Entry + " " + step + "\n")) {
    LogEntry('!', "Unable to write " + FileName + "; the attachment step is not taken");
    return false;
  }
  std::istringstream parts(step);
  Step s;
  parts >> s.Kind;
  if (s.Kind == "L" || s.Kind == "S" || s.Kind == "D") parts >> s.Index;
  // Drops the one blank before the text, so that the stored text equals what the constructor would
  // read back.
  parts.get();
  std::getline(parts, s.Text);
  Entries[Entry].push_back(s);
  return true;
}

// The latest matching step wins. B and A steps carry no index and are looked up with -1. The
// pointer leads into the entry's vector, so it must not be kept across a Record or Done.
const AttachmentJournal::Step* AttachmentJournal::Last(const std::string& key, const std::string& kind,
                                                        int index) const {
  auto it = Entries.find(key);
  if (it == Entries.end()) return nullptr;
  const Step* found = nullptr;
  for (const Step& s : it->second)
    if (s.Kind == kind && s.Index == index) found = &s;
  return found;
}

std::string AttachmentJournal::StoredName(int index) const {
  const Step* s = Last(Entry, "S", index);
  return s ? s->Text : std::string();
}

std::string AttachmentJournal::LinkingName(int index) const {
  const Step* s = Last(Entry, "L", index);
  return s ? s->Text : std::string();
}

bool AttachmentJournal::Listed(int index) const { return Last(Entry, "D", index) != nullptr; }

bool AttachmentJournal::Begun() const { return Last(Entry, "B", -1) != nullptr; }

std::string AttachmentJournal::AttachDirectory() const {
  const Step* s = Last(Entry, "A", -1);
  return s ? s->Text : std::string();
}

// areaDir must end in a separator. The name has to start as the prefix in Finish does, or leftover
// work files would not be found.
std::string AttachmentJournal::PartFile(const std::string& areaDir, int index) const {
  return areaDir + ".qor-" + Entry + "-" + std::to_string(index) + ".part";
}

bool AttachmentJournal::Rewrite() {
  std::string text;
  for (const auto& [key, steps] : Entries)
    for (const Step& s : steps) {
      text += key + " " + s.Kind;
      // B and A steps keep index -1 and so get no number, which gives the same line forms that the
      // constructor parses.
      if (s.Index >= 0) text += " " + std::to_string(s.Index);
      if (s.Kind != "D") text += " " + s.Text;
      text += "\n";
    }
  // With no steps left the file itself goes; one that is already absent counts as success.
  if (text.empty()) return RemoveFile(FileName) == 0 || !PathExists(FileName);
  const std::string work = FileName + ".$$$";
  // AppendDurably adds to an existing file, so an old work file would end up in front of the new
  // text.
  RemoveFile(work);
  // The rename replaces the journal in one step, so a kill leaves either the old or the new one
  // whole.
  bool ok = AppendDurably(work, text) && std::rename(work.c_str(), FileName.c_str()) == 0;
  if (!ok) RemoveFile(work);
  return ok;
}

void AttachmentJournal::Done() {
  if (Entry.empty()) return;
  auto it = Entries.find(Entry);
  if (it != Entries.end()) {
    // Cleaning up comes before the lines go; a kill in between leaves them for a later run to
    // finish.
    Finish(Entry);
    Entries.erase(it);
    if (!Rewrite()) LogEntry('!', "Unable to rewrite " + FileName);
  }
  Entry.clear();
}

// Whatever an entry's decoding left that is not a stored, listed file.
void AttachmentJournal::Finish(const std::string& key) {
  const std::vector<Step>& steps = Entries[key];
  std::string areaDir;
  int32_t areaNum = 0;
  for (const Step& s : steps)
    if (s.Kind == "B") {
      // "3 /files/in/" gives area 3 and directory "/files/in/"; of several B steps the last
      // well-formed one counts.
      size_t blank = s.Text.find(' ');
      if (blank == std::string::npos || !IsDigits(s.Text.substr(0, blank))) continue;
      areaNum = std::stoi(s.Text.substr(0, blank));
      areaDir = s.Text.substr(blank + 1);
    }
  // Without a usable B step the entry's files are left alone.
  if (areaDir.empty()) return;
  // Stored files not listed yet are listed: they are whole.
  FilesRecord area{};
  bool haveArea = false;
  for (const Step& s : steps) {
    if (s.Kind != "S" || Last(key, "D", s.Index) || !PathExists(areaDir + s.Text)) continue;
    // The area record is read once, at the first file that needs it. If that fails, listing stops
    // but the cleanup below still runs.
    if (!haveArea && !(haveArea = ReadFileArea(areaNum, area))) break;
    if (AddFileEntryOnce(area, s.Text) == 0)
      LogEntry('>', "Attachment " + s.Text + " of an interrupted toss listed in file area " + std::to_string(areaNum));
  }
  // Work files of the entry.
  DirectorySearch search;
  SearchEntry e;
  // The closing "-" keeps the match to this exact key.
  const std::string prefix = ".qor-" + key + "-";
  for (int r = search.First(areaDir + "*", kAttrAnyEntry, e); r == 0; r = search.Next(e))
    if (e.Name.compare(0, prefix.size(), prefix) == 0) RemoveFile(areaDir + e.Name);
  // An attachment directory announced but left empty.
  for (const Step& s : steps)
    if (s.Kind == "A" && IsDirectory(s.Text)) RemoveDirectory(s.Text);  // only an empty one goes
}

void AttachmentJournal::FinishOthers(const std::set<std::string>& keep) {
  bool changed = false;
  for (auto it = Entries.begin(); it != Entries.end();) {
    if (keep.count(it->first)) {
      ++it;
      continue;
    }
    Finish(it->first);
    // erase returns the following entry, which keeps the loop valid; the file is rewritten once,
    // after the loop.
    it = Entries.erase(it);
    changed = true;
  }
  if (changed && !Rewrite()) LogEntry('!', "Unable to rewrite " + FileName);
}
