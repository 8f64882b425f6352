// qorsetup's [charmap FILE] and [charset] sections: map records checked
// byte for byte at their offsets (12-byte header, 288-byte records, the
// pair of character 128 + k at 32 + 2k), and descriptions it must refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

int RunQorSetup(const TempDir& dir, const std::string& description, std::string& output) {
  dir.Write("system.txt", "[config.ra]\nSystemPath = .\n" + description);
  return RunProgram({ProgramDirectory() + "/qorsetup", dir.File("system.txt"), dir.File("bbs")}, output);
}

std::pair<int, int> Pair(const std::string& file, size_t record, int byte) {
  const size_t at = 12 + 288 * record + 32 + 2 * size_t(byte - 128);
  return {uint8_t(file[at]), uint8_t(file[at + 1])};
}

TEST(CharacterMapSection, WritesMapRecordsFromADescription) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RunQorSetup(dir,
                        "[charmap writmaps.dat]\nFrom = IBMPC\nTo = LATIN-1\nGenerate = yes\n0x9E = Pt\n0xB0 = drop\n"
                        "0xB1 = 0x2A\n[charmap writmaps.dat 2]\nFrom = CP850\nTo = LATIN-1\nGenerate = yes\n"
                        "[charmap readmaps.dat]\nFrom = LATIN-1\nTo = IBMPC\nGenerate = yes\n[charset]\n"
                        "BbsCharset = cp850\n",
                        output),
            0)
      << output;
  const std::string w = dir.Read("bbs/writmaps.dat"), r = dir.Read("bbs/readmaps.dat");
  ASSERT_EQ(w.size(), 12u + 2 * 288);
  ASSERT_EQ(r.size(), 12u + 288);
  EXPECT_EQ(w.substr(0, 12), std::string(12, '\0'));
  EXPECT_EQ(w.substr(12 + 16, 16), std::string("IBMPC\0\0\0LATIN-1\0", 16));
  EXPECT_EQ(w.substr(12 + 288 + 16, 16), std::string("CP850\0\0\0LATIN-1\0", 16));
  struct Case {
    const std::string& File;
    size_t Record;
    int Byte;
    std::pair<int, int> Want;
  } cases[] = {
      {w, 0, 0x84, {0, 0xE4}},      // a umlaut
      {w, 0, 0x9E, {'P', 't'}},     // by hand, two characters
      {w, 0, 0xB0, {0, 0}},         // dropped
      {w, 0, 0xB1, {0, '*'}},       // by hand, a byte
      {w, 0, 0xC9, {0, '+'}},       // a box corner Latin-1 lacks: its plain form
      {w, 1, 0x9B, {0, 0xF8}},      // CP850's o slash
      {r, 0, 0xE4, {0, 0x84}},
      {r, 0, 0xD8, {0, 'O'}},       // O slash, which CP437 lacks: the base letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pair(c.File, c.Record, c.Byte), c.Want) << "character 0x" << std::hex << c.Byte;
  }
  EXPECT_EQ(dir.Read("bbs/charset.qor"), "CP850\r\n");
}

TEST(CharacterMapSection, RefusesWhatItCannotWrite) {
  const char* bad[] = {
      "[charmap other.dat]\nFrom = IBMPC\nTo = LATIN-1\n",
      "[charmap writmaps.dat]\nFrom = IBMPC\n",
      "[charmap writmaps.dat]\nFrom = TOOLONGNAME\nTo = LATIN-1\n",
      "[charmap writmaps.dat]\nFrom = IBMPC\nTo = LATIN-1\n0x41 = A\n",
      "[charmap writmaps.dat]\nFrom = IBMPC\nTo = LATIN-1\n0x84 = abc\n",
      "[charmap writmaps.dat]\nFrom = NOSUCH\nTo = LATIN-1\nGenerate = yes\n",
      "[charmap writmaps.dat]\nFrom = IBMPC\nTo = LATIN-1\nColour = red\n",
      "[charset]\nBbsCharset = UTF-8\n",
      "[charmap writmaps.dat x]\nFrom = IBMPC\nTo = LATIN-1\n",
  };
  for (const char* description : bad) {
    TempDir dir;
    std::string output;
    EXPECT_NE(RunQorSetup(dir, description, output), 0) << description;
    EXPECT_NE(access(dir.File("bbs/config.ra").c_str(), F_OK), 0) << "nothing written for " << description;
  }
}

}  // namespace
