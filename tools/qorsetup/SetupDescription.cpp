// Reading a description line by line and writing what it describes.
//
// Lines: blank, comment ("#" or ";" first), a section header "[kind]" or
// "[kind argument]", or "key = value". Keys may hold blanks ("Address 0");
// a value in double quotes keeps its blanks at both ends. A "#" or ";" after
// a blank starts a comment that runs to the end of the line, except inside
// a quoted value.
//
// Existing files are replaced only when the caller says so (force), and then
// each is kept first as NAME.bak (NAME.bak.1, .2 ... when that is taken).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "text/TextTrim.h"
#include "tools/qorsetup/SetupSection.h"

namespace {

bool StartsComment(const std::string& text, size_t at) {
  return (text[at] == '#' || text[at] == ';') && (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t');
}

// The line without its end-of-line comment. A quoted value ends at the
// first '"' that only blanks or a comment follow, so it may hold quotes,
// "#" and ";" of its own.
std::string WithoutComment(const std::string& line) {
  size_t eq = line.find('=');
  size_t valueStart = eq == std::string::npos ? 0 : line.find_first_not_of(" \t", eq + 1);
  if (eq != std::string::npos && valueStart != std::string::npos && line[valueStart] == '"') {
    for (size_t q = valueStart + 1; q < line.size(); ++q) {
      if (line[q] != '"') continue;
      size_t rest = line.find_first_not_of(" \t", q + 1);
      if (rest == std::string::npos) return line.substr(0, q + 1);
      if (StartsComment(line, rest) && rest > q + 1) return line.substr(0, q + 1);
    }
    return line;  // no closing quote: taken as it stands
  }
  for (size_t i = 0; i < line.size(); ++i)
    if (StartsComment(line, i)) return line.substr(0, i);
  return line;
}

struct OpenSection {
  std::unique_ptr<SetupSection> Handler;
  std::string Header;  // as written, for messages
  // Line of the header, so that an error from Finish, which belongs to no key line, can still
  // point somewhere.
  int Line = 0;
};

int MakeDirectories(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i < path.size(); ++i) {
    partial += path[i];
    // Each prefix ending in "/" is made in turn, parents first: "/a/b/" gives "/a/" and then
    // "/a/b/". The root is skipped, and a directory that exists already is no error.
    if ((path[i] == '/' || i + 1 == path.size()) && partial != "/") {
      if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
  }
  return 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Keeps the file at path as path.bak (or the first free path.bak.N): a
// second name for the same file, so the rename that replaces path leaves
// the old contents there untouched.
int KeepBackup(const std::string& path, std::string& backup) {
  backup = path + ".bak";
  for (int n = 1; Exists(backup); ++n) backup = path + ".bak." + std::to_string(n);
  if (::link(path.c_str(), backup.c_str()) == 0) return 0;
  // No hard links here: a copy.
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno;
  std::ofstream out(backup, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.close();
  return out ? 0 : EIO;
}

// Writes a file whole through a temporary name, so a reader never sees it
// half written.
int WriteWhole(const std::string& path, const std::string& bytes, bool program) {
  // The temporary file sits beside its target, since rename replaces a file in one step only
  // within the same file system.
  std::string temp = path + ".qorsetup-new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, program ? 0777 : 0666);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from the count done so far.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // Saved first, because close and unlink may overwrite errno.
      int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return e;
    }
    done += size_t(n);
  }
  // close can report a late write error, so it must succeed before the old file is replaced.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    return e;
  }
  return 0;
}

}  // namespace

std::string AbsoluteDirectory(const std::string& dir) {
  std::string d = dir;
  if (d.empty()) d = ".";
  if (d[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return {};
    d = std::string(cwd) + "/" + d;
  }
  // Drop "." components and final separators so paths read cleanly.
  std::vector<std::string> parts;
  std::stringstream ss(d);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty() || part == ".") continue;
    // Works on the text alone and follows no symbolic links: "/srv/x/../bbs/" becomes "/srv/bbs".
    if (part == ".." && !parts.empty()) {
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

namespace {

// A "[kind argument]" line: the section it opens, appended to sections;
// empty, or why the line is refused.
std::string OpenSectionLine(const std::string& line, int lineNo, std::set<std::string>& seen,
                            std::vector<OpenSection>& sections) {
  if (line.back() != ']') return "section header \"" + line + "\" lacks its \"]\"";
  std::string inner(TrimBlanksTabsAndCrs(line.substr(1, line.size() - 2)));
  size_t blank = inner.find_first_of(" \t");
  std::string kind = inner.substr(0, blank);
  std::string argument =
      blank == std::string::npos ? std::string() : std::string(TrimBlanksTabsAndCrs(inner.substr(blank)));
  const SectionFactory* factory = FindSection(kind);
  if (!factory) return "unknown section [" + inner + "]";
  std::string id = LowerKey(kind) + " " + argument;
  if (!seen.insert(id).second) return "section [" + inner + "] is given twice";
  std::string why;
  std::unique_ptr<SetupSection> handler = (*factory)(argument, why);
  if (!handler) return why.empty() ? "section [" + inner + "] cannot be used" : why;
  sections.push_back({std::move(handler), "[" + inner + "]", lineNo});
  return {};
}

// A "key = value" line, handed to the open section; empty, or why not.
std::string SetKeyLine(const std::string& line, std::vector<OpenSection>& sections, SetupOutput& out) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return "expected \"key = value\" or a [section], got \"" + line + "\"";
  std::string key(TrimBlanksTabsAndCrs(line.substr(0, eq)));
  std::string value(TrimBlanksTabsAndCrs(line.substr(eq + 1)));
  if (key.empty()) return "a key is missing before \"=\"";
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  if (sections.empty()) return "key \"" + key + "\" comes before any [section]";
  return sections.back().Handler->Set(key, value, out);
}

// Reads and checks the whole description into out, touching no file.
int ReadDescription(const std::string& descriptionFile, SetupOutput& out, std::string& error) {
  std::ifstream in(descriptionFile, std::ios::binary);
  if (!in) {
    error = descriptionFile + ": cannot be read: " + std::strerror(errno);
    return kSetupFileError;
  }
  std::vector<OpenSection> sections;
  std::set<std::string> seen;
  auto fail = [&](int line, const std::string& text) {
    error = descriptionFile + ":" + std::to_string(line) + ": " + text;
    return kSetupBadDescription;
  };
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line(TrimBlanksTabsAndCrs(raw));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    line = std::string(TrimBlanksTabsAndCrs(WithoutComment(line)));
    std::string why = line[0] == '[' ? OpenSectionLine(line, lineNo, seen, sections) : SetKeyLine(line, sections, out);
    if (!why.empty()) return fail(lineNo, why);
  }
  // The system directory itself unless the description names another.
  if (out.Ra.SystemPath.Get().empty()) SetDirectory(out.Ra.SystemPath, ".", out);
  for (OpenSection& s : sections) {
    std::string why = s.Handler->Finish(out);
    if (!why.empty()) return fail(s.Line, s.Header + ": " + why);
  }
  return 0;
}

// Writes what the description made: refused when files exist unless
// forced, and then each old file kept as a backup first.
int WriteSystem(SetupOutput& out, bool force, std::vector<std::string>& Backups, std::string& error) {
  std::string base = out.BaseDir.empty() ? "/" : out.BaseDir + "/";
  out.Files["config.ra"].assign(reinterpret_cast<const char*>(&out.Ra), sizeof out.Ra);
  out.Files["config.qor"].assign(reinterpret_cast<const char*>(&out.Qor), sizeof out.Qor);
  auto pathOf = [&base](const std::string& name) { return name[0] == '/' ? name : base + name; };
  std::vector<std::string> existing;
  for (auto& [name, bytes] : out.Files) {
    (void)bytes;
    if (Exists(pathOf(name))) existing.push_back(pathOf(name));
  }
  if (!existing.empty() && !force) {
    error = "not written: " + std::to_string(existing.size()) + " file(s) exist already (" + existing.front() +
            (existing.size() > 1 ? ", ..." : "") + "); --force replaces them and keeps each old one as NAME.bak";
    return kSetupWouldReplace;
  }
  if (int e = MakeDirectories(base)) {
    error = base + ": cannot be created: " + std::strerror(e);
    return kSetupFileError;
  }
  for (auto& [dir, unused] : out.Directories) {
    (void)unused;
    if (int e = MakeDirectories(dir)) {
      error = dir + ": cannot be created: " + std::strerror(e);
      return kSetupFileError;
    }
  }
  for (const std::string& path : existing) {
    std::string backup;
    if (int e = KeepBackup(path, backup)) {
      error = path + ": no backup could be made (" + std::strerror(e) + "), nothing replaced";
      return kSetupFileError;
    }
    Backups.push_back(backup);
  }
  for (auto& [name, bytes] : out.Files) {
    std::string path = pathOf(name);
    if (int e = WriteWhole(path, bytes, out.Programs.count(name) != 0)) {
      error = path + ": cannot be written: " + std::strerror(e);
      return kSetupFileError;
    }
  }
  return 0;
}

}  // namespace

int RunSetup(const std::string& descriptionFile, const std::string& outputDir, bool force, std::vector<std::string>& Backups,
             std::string& error) {
  SetupOutput out;
  out.BaseDir = AbsoluteDirectory(outputDir);
  if (out.BaseDir == "/") out.BaseDir = "";
  if (int rc = ReadDescription(descriptionFile, out, error)) return rc;
  return WriteSystem(out, force, Backups, error);
}
