// Directory search with DOS-style masks ("*.MSG", "MSG?????.BBS", "*.*"):
// the directory part of the mask is taken as written, the name part matches
// without regard to letter case, the way the BBS found its files on a
// case-blind file system. Entries carry DOS-style attributes: names starting
// with "." count as hidden, entries we may not write as read-only; hidden,
// system and directory entries are returned only when asked for.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrAnyEntry = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive;

struct SearchEntry {
  std::string Name;   // name only, as stored on disk
  int64_t Size = 0;   // bytes
  uint32_t Time = 0;  // packed last-write stamp (platform/FileTimes.h)
  uint8_t Attr = 0;
};

// Whether name matches the mask's name part: "*" any run, "?" any one
// character, letters without regard to case; a mask ending in ".*" also
// matches names without any dot, so "*.*" matches everything.
bool MatchesMask(const std::string& name, const std::string& mask);

class DirectorySearch {
 public:
  // The first entry for mask: 0, 18 when nothing matches, 3 when the
  // directory does not exist. "." and ".." are never returned.
  int First(const std::string& mask, uint8_t attributes, SearchEntry& entry);
  // The next entry of the same search: 0 or 18.
  int Next(SearchEntry& entry);

 private:
  struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, DirCloser> Dir;
  std::string Directory;  // with its final '/', empty for the current directory
  std::string Pattern;
  uint8_t Attributes = 0;
};
