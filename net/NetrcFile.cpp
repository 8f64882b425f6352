// The netrc format: blank-separated tokens, "quoted tokens" with backslash
// escapes, and macdef bodies (skipped up to the next empty line).
#include "net/NetrcFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Walks a view of the text without copying it, so the text must outlive this object. Next and
// SkipMacro share At: each goes on where the other stopped.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : Text(text) {}

  // The result, not an empty token, marks the end of the text: the quoted token "" comes back as
  // true with token empty.
  bool Next(std::string& token) {
    token.clear();
    while (At < Text.size() && IsBlank(Text[At])) ++At;
    if (At >= Text.size()) return false;
    if (Text[At] == '"') {
      ++At;
      while (At < Text.size() && Text[At] != '"') {
        // A backslash makes the next character literal, so "a\"b" gives a"b. As the very last
        // character of the text it stands for itself.
        if (Text[At] == '\\' && At + 1 < Text.size()) ++At;
        token += Text[At++];
      }
      // Steps over the closing quote. With no closing quote At ends one past the size, which the
      // bounds checks above still read as the end.
      ++At;
      return true;
    }
    while (At < Text.size() && !IsBlank(Text[At])) {
      if (Text[At] == '\\' && At + 1 < Text.size()) ++At;
      token += Text[At++];
    }
    return true;
  }

  // A macro body runs to the first empty line.
  void SkipMacro() {
    // At rests just behind the macro's name, so the newline that ends the name's line can be the
    // first of the pair. With no empty line left, the rest of the text is skipped.
    size_t end = Text.find("\n\n", At);
    At = end == std::string_view::npos ? Text.size() : end + 2;
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }
  std::string_view Text;
  size_t At = 0;
};

bool SameHost(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }
}  // namespace

bool FindNetrcEntry(std::string_view Text, const std::string& Host, const std::string& Login,
                    NetrcEntry& Out) {
  struct Entry {
    bool IsDefault = false;
    std::string Machine;
    NetrcEntry Credentials;
  };
  // All entries are gathered before any is matched, since an entry's login may follow its password
  // and a "default" may stand before the "machine" that should win.
  std::vector<Entry> entries;
  Tokens tokens(Text);
  std::string token, value;
  while (tokens.Next(token)) {
    if (token == "machine") {
      entries.push_back({});
      tokens.Next(entries.back().Machine);
    } else if (token == "default") {
      entries.push_back({});
      entries.back().IsDefault = true;
    } else if (token == "login" || token == "password" || token == "account") {
      // The value is consumed even when no entry is open or the word is "account"; otherwise a
      // password spelled "machine" would be read as a keyword.
      tokens.Next(value);
      if (entries.empty()) continue;
      // A repeated word overwrites the earlier value: "login first password one login ignored"
      // leaves ignored with one.
      if (token == "login") entries.back().Credentials.Login = value;
      if (token == "password") entries.back().Credentials.Password = value;
    } else if (token == "macdef") {
      tokens.Next(value);
      tokens.SkipMacro();
    }
  }
  auto fits = [&](const Entry& e) {
    return Login.empty() || e.Credentials.Login.empty() || e.Credentials.Login == Login;
  };
  // Named machines get a full pass of their own, so a "default" is considered only when none of
  // them fits. Out is left untouched when both passes fail.
  for (const Entry& e : entries)
    if (!e.IsDefault && SameHost(e.Machine, Host) && fits(e)) {
      Out = e.Credentials;
      return true;
    }
  for (const Entry& e : entries)
    if (e.IsDefault && fits(e)) {
      Out = e.Credentials;
      return true;
    }
  return false;
}

std::string NetrcPath() {
  // A variable set to an empty string counts as unset.
  if (const char* path = std::getenv("NETRC"); path && *path) return path;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.netrc";
  return "";
}

NetrcResult LookupNetrc(const std::string& Path, const std::string& Host, const std::string& Login,
                        NetrcEntry& Out, std::string& Error) {
  Error.clear();
  if (Path.empty()) return NetrcResult::NoFile;
  int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file is NoFile. Other failures to open, such as EACCES, are reported as
    // Refused with the system's reason.
    if (errno == ENOENT) return NetrcResult::NoFile;
    Error = "Cannot read " + Path + ": " + std::strerror(errno);
    return NetrcResult::Refused;
  }
  struct stat st{};
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Error = Path + " is not a regular file; not used";
    return NetrcResult::Refused;
  }
  // Tests all six permission bits of group and others: 0600 passes, while 0620 is refused for the
  // group's write bit alone.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    ::close(fd);
    Error = Path + " can be read by others; not used (chmod 600 it)";
    return NetrcResult::Refused;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  // A netrc file is small; a huge one is not read past 1 MiB.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20)) text.append(buf, size_t(n));
  ::close(fd);
  return FindNetrcEntry(text, Host, Login, Out) ? NetrcResult::Found : NetrcResult::NotFound;
}
