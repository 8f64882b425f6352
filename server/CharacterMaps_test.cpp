// The server's reload reaches the sessions' character maps at once: a
// session that loaded a map keeps it for a second, unless a reload came.
#include "server/CharacterMaps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/TempDir.h"

namespace {

// writmaps.dat with one IBMPC -> LATIN-1 map turning byte 0x81 into Out.
std::string MapFile(char Out) {
  CharacterMapRecord map{};
  std::memcpy(map.MapFrom, "IBMPC", 5);
  std::memcpy(map.MapTo, "LATIN-1", 7);
  map.MapTable[(0x81 - 128) * 2] = 0;
  map.MapTable[(0x81 - 128) * 2 + 1] = uint8_t(Out);
  return std::string(kMapFileHeader, '\0') + std::string(reinterpret_cast<const char*>(&map), sizeof map);
}

class InDirectory {
 public:
  explicit InDirectory(const std::string& Dir) {
    if (getcwd(Old, sizeof Old) == nullptr) Old[0] = 0;
    EXPECT_EQ(chdir(Dir.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(chdir(Old), 0); }

 private:
  char Old[4096];
};

}  // namespace

TEST(CharacterMaps, ReloadMakesEverySessionReadItsMapsAfresh) {
  TempDir t;
  InDirectory here(t.Path());
  t.Write("writmaps.dat", MapFile('u'));
  CharacterMaps session;
  session.NewCommand();
  std::string text = "\x81";
  ASSERT_TRUE(session.ConvertOut(text, "IBMPC"));
  EXPECT_EQ(text, "u");

  // A changed file within the second: the session keeps what it loaded...
  t.Write("writmaps.dat", MapFile('v'));
  session.NewCommand();
  text = "\x81";
  session.ConvertOut(text, "IBMPC");
  EXPECT_EQ(text, "u") << "read again before a second passed and without a reload";

  // ...until the server reloads.
  CharacterMaps::ReloadAllCharacterMaps();
  session.NewCommand();
  text = "\x81";
  session.ConvertOut(text, "IBMPC");
  EXPECT_EQ(text, "v") << "the reload did not reach the session";
}
