/*
 * Reduces a sender's name to a plain file name and creates the file under a form of it that is
 * still free. CreateAttachmentFile uses its name as given, so the name must go through
 * SafeAttachmentName first. Names are compared with their case folded, against a fresh reading of
 * the directory in each call.
 */
#include "mailgate/AttachmentNames.h"

#include <set>

#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"

namespace {

constexpr int kMaxNumberedNames = 10000;
constexpr unsigned kAttachmentPerms = 0644;  // files of a file area are for download

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

std::string Folded(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = char(FoldNameCase(static_cast<unsigned char>(c)));
  return out;
}

// Every name in dir, letter case folded.
std::set<std::string> FoldedNamesIn(const std::string& dir) {
  std::set<std::string> names;
  DirectorySearch search;
  SearchEntry entry;
  for (int r = search.First(dir + "*", kAttrAnyEntry, entry); r == kErrNone; r = search.Next(entry))
    names.insert(Folded(entry.Name));
  return names;
}

}  // namespace

std::string PrintableName(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (IsControl(static_cast<unsigned char>(c))) c = '_';
  return out;
}

std::string SafeAttachmentName(const std::string& given) {
  size_t cut = given.find_last_of("/\\:");
  std::string name = PrintableName(cut == std::string::npos ? given : given.substr(cut + 1));
  size_t first = name.find_first_not_of(' ');
  size_t last = name.find_last_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  // Also true for an empty name, so "", blanks only, "dir/" and ".." all end here.
  if (name.find_first_not_of('.') == std::string::npos) return kNamelessAttachment;
  if (name[0] == '.') name[0] = '_';  // no hidden files
  if (name.size() > kMaxAttachmentName) {
    size_t dot = name.rfind('.');
    // An extension of up to 16 bytes, dot included, survives the cut: 250 bytes ending in ".txt"
    // become 196 plus 4. A longer one is cut like the rest.
    std::string ext = (dot != std::string::npos && name.size() - dot <= 16) ? name.substr(dot) : std::string();
    name = name.substr(0, kMaxAttachmentName - ext.size()) + ext;
  }
  return name;
}

std::string NumberedName(const std::string& name, int n) {
  if (n == 0) return name;
  size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".x" becomes ".x-1", while "a.tar.gz" with 2 becomes
  // "a.tar-2.gz".
  if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(n);
  return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

// Holds only for the moment of the reading; nothing reserves the name.
bool FreeAttachmentName(const std::string& dir, const std::string& name) {
  return FoldedNamesIn(dir).count(Folded(name)) == 0;
}

std::string CreateAttachmentFile(const std::string& dir, const std::string& name, ExclusiveNewFile& file,
                                 int& error) {
  std::set<std::string> taken = FoldedNamesIn(dir);
  // Stays the result when all 10000 forms, n from 0 to 9999, are already in the directory.
  error = kErrFileExists;
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    std::string candidate = NumberedName(name, n);
    // Catches names differing only in case, which an exclusive create on a case-sensitive file
    // system would let through.
    if (taken.count(Folded(candidate))) continue;
    error = file.Create(dir + candidate, kAttachmentPerms);
    if (error == kErrNone) return candidate;
    // Another number cannot cure other errors, so they end the search.
    if (error != kErrFileExists) return std::string();
    // Made by someone else since the directory was read, or a link: next.
  }
  return std::string();
}
