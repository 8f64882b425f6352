/*
 * Converts text with map records read from writmaps.dat and readmaps.dat. Lookups go through Find,
 * which tries the last answer, then the maps this object has loaded, then the file. AppendMapped
 * writes converted text and MappedSize predicts its length, so both must apply the same rules to
 * each character. NewCommand discards loaded maps once they are a second old or a reload was asked
 * for, which ends the life of pointers obtained from OutMap.
 */
#include "server/CharacterMaps.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A name that fills all 8 bytes has no closing zero, so the length is bounded by the field.
std::string NameField(const char (&Field)[8]) { return std::string(Field, strnlen(Field, sizeof Field)); }

}  // namespace

// Map is meaningful only when the result is true; a failed search can leave the remains of the
// last read in it.
bool LoadMap(const std::string& File, const std::string& From, const std::string& To, CharacterMapRecord& Map) {
  Map = CharacterMapRecord{};
  int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  for (off_t at = off_t(kMapFileHeader);; at += off_t(sizeof Map)) {
    Map = CharacterMapRecord{};
    // A short read, whether at the end of the file or on an error, ends the search, and a partial
    // record is never compared.
    if (::pread(fd, &Map, sizeof Map, at) != ssize_t(sizeof Map)) break;
    if (NameField(Map.MapFrom) == From && NameField(Map.MapTo) == To) {
      found = true;
      break;
    }
  }
  ::close(fd);
  return found;
}

namespace {

// How many characters from the start of S are below 128 (a map leaves them alone).
size_t PlainLength(std::string_view S) {
  size_t i = 0;
#if defined(__SSE2__)
  // Tests 16 characters at once: the mask has one bit per character with its top bit set, and its
  // lowest set bit gives the position. A first high character at offset 3 gives a mask ending in
  // 1000, hence 3. The last 15 or fewer are checked singly below.
  for (; i + 16 <= S.size(); i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S.data() + i)));
    if (high != 0) return i + size_t(__builtin_ctz(unsigned(high)));
  }
#endif
  while (i < S.size() && static_cast<unsigned char>(S[i]) < 128) ++i;
  return i;
}

}  // namespace

void AppendMapped(const CharacterMapRecord* Map, std::string_view S, std::string& Out) {
  const size_t plain = PlainLength(S);
  Out.append(S.substr(0, plain));
  if (plain == S.size()) return;
  if (!Map) {
    Out.append(S.substr(plain));
    return;
  }
  for (char ch : S.substr(plain)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 128) {
      Out.push_back(ch);
      continue;
    }
    // A first byte of 0 or 1 with a nonzero second gives one character, the second. Two bytes
    // above 31 give both. Any other pair drops the character.
    const uint8_t a = Map->MapTable[(c - 128) * 2], b = Map->MapTable[(c - 128) * 2 + 1];
    if (a < 2 && b != 0) {
      Out.push_back(char(b));
    } else if (a > 31 && b > 31) {
      Out.push_back(char(a));
      Out.push_back(char(b));
    }
  }
}

size_t MappedSize(const CharacterMapRecord* Map, std::string_view S) {
  const size_t plain = PlainLength(S);
  if (plain == S.size() || !Map) return S.size();
  size_t size = plain;
  for (char ch : S.substr(plain)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 128) {
      ++size;
      continue;
    }
    const uint8_t a = Map->MapTable[(c - 128) * 2], b = Map->MapTable[(c - 128) * 2 + 1];
    if (a < 2 && b != 0)
      size += 1;
    else if (a > 31 && b > 31)
      size += 2;
  }
  return size;
}

void ApplyMap(const CharacterMapRecord& Map, std::string& S) {
  if (PlainLength(S) == S.size()) return;  // nothing a map changes
  std::string out;
  out.reserve(S.size());
  AppendMapped(&Map, S, out);
  S = std::move(out);
}

const CharacterMapRecord* CharacterMaps::Find(std::string_view File, std::string_view From, std::string_view To) {
  // An article asks for the same map for each of its fields.
  if (Last.Known && Last.File == File && Last.From == From && Last.To == To) return Last.Map;
  // The zero bytes keep the parts apart, so that two different splits of the same letters cannot
  // share a key.
  std::string key;
  key.append(File).append(1, '\0').append(From).append(1, '\0').append(To);
  auto it = Loaded.find(key);
  if (it == Loaded.end()) {
    CharacterMapRecord map;
    // An empty entry is stored as well, so a map that does not exist is not searched for in the
    // file again until the next discard.
    std::optional<CharacterMapRecord> entry;
    if (LoadMap(std::string(File), std::string(From), std::string(To), map)) entry = map;
    it = Loaded.emplace(key, entry).first;
  }
  // The pointer leads into the entry held by Loaded, which is why NewCommand resets Last whenever
  // it clears Loaded.
  Last = {true, std::string(File), std::string(From), std::string(To), it->second ? &*it->second : nullptr};
  return Last.Map;
}

bool CharacterMaps::Convert(std::string_view File, std::string_view From, std::string_view To, std::string& S) {
  const CharacterMapRecord* map = Find(File, From, To);
  if (!map) return false;
  ApplyMap(*map, S);
  return true;
}

namespace {
std::atomic<uint64_t> gMapGeneration{0};
}

// Just moves a shared counter. Each CharacterMaps object compares it in its own NewCommand and
// clears its own maps, so no thread touches another's. Relaxed order is enough because no other
// data is passed along with the count.
void CharacterMaps::ReloadAllCharacterMaps() { gMapGeneration.fetch_add(1, std::memory_order_relaxed); }

void CharacterMaps::NewCommand() {
  // The coarse clock (a few milliseconds) is enough for a second and costs
  // next to nothing per command.
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  const int64_t now = int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  const uint64_t generation = gMapGeneration.load(std::memory_order_relaxed);
  // A negative LoadedAtMs makes the first command start afresh whatever the clock says.
  if (LoadedAtMs < 0 || now - LoadedAtMs >= 1000 || generation != LoadedGeneration) {
    Loaded.clear();
    Last.Known = false;
    LoadedAtMs = now;
    LoadedGeneration = generation;
  }
}

bool CharacterMaps::ConvertOut(std::string& S, const std::string& Charset) {
  return Convert("writmaps.dat", Charset, "LATIN-1", S);
}

const CharacterMapRecord* CharacterMaps::OutMap(const std::string& Charset) {
  return Find("writmaps.dat", Charset, "LATIN-1");
}

bool CharacterMaps::ConvertIn(std::string& S, const std::string& Charset) {
  return Convert("readmaps.dat", Charset, "IBMPC", S);
}
