// Character maps between the BBS's set ("IBMPC") and the readers' set
// ("LATIN-1"): writmaps.dat for what is sent, readmaps.dat for what is
// posted, both in the current directory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "server/NewsRecords.h"

// The first record of File mapping From to To (names compared exactly).
bool LoadMap(const std::string& File, const std::string& From, const std::string& To, CharacterMapRecord& Map);
// S through the map's pairs: bytes below 128 stay; pair (a, b) of a byte
// gives b when a < 2 and b != 0, "ab" when both are above 31, nothing else.
// The text is not cut: header fields cut themselves when stored, and a
// posted body line stays whole.
void ApplyMap(const CharacterMapRecord& Map, std::string& S);
// S through Map (none: as it is), appended to Out.
void AppendMapped(const CharacterMapRecord* Map, std::string_view S, std::string& Out);
// The length AppendMapped would append.
size_t MappedSize(const CharacterMapRecord* Map, std::string_view S);

// The maps a session uses. They are read again at the first command a
// second or more after they were loaded, so a changed map file is in force
// from the next command on.
class CharacterMaps {
 public:
  // writmaps.dat, Charset to "LATIN-1"; false (S unchanged) when no map applies.
  bool ConvertOut(std::string& S, const std::string& Charset);
  // readmaps.dat, Charset to "IBMPC".
  bool ConvertIn(std::string& S, const std::string& Charset);
  // The map ConvertOut applies for Charset; none when none applies. Good
  // until the next command.
  const CharacterMapRecord* OutMap(const std::string& Charset);
  // A command begins: what was loaded a second ago or earlier, or before
  // the last ReloadAllCharacterMaps, is forgotten.
  void NewCommand();
  // Every session's maps are read afresh at its next command (the
  // server's reload).
  static void ReloadAllCharacterMaps();

 private:
  bool Convert(std::string_view File, std::string_view From, std::string_view To, std::string& S);
  const CharacterMapRecord* Find(std::string_view File, std::string_view From, std::string_view To);
  std::map<std::string, std::optional<CharacterMapRecord>> Loaded;
  int64_t LoadedAtMs = -1;  // monotonic milliseconds; -1 before the first command
  uint64_t LoadedGeneration = 0;  // of the reloads, when they were loaded
  struct LastFound {
    bool Known = false;
    std::string File, From, To;
    const CharacterMapRecord* Map = nullptr;  // into Loaded
  } Last;
};
