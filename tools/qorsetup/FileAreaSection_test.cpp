// qorsetup's [filearea N] section: files.ra and files.rdx at the record
// offsets of the BBS, the folders it makes, and descriptions it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the qorsetup program on small descriptions and checks what lands on disk. A run writes
// system.txt into a temporary directory and names its bbs subdirectory as the output. The tests
// then pick little-endian words and length-prefixed texts out of the raw bytes, or look for
// folders.
uint16_t Le16At(const std::string& s, size_t off) { return uint16_t(uint8_t(s[off]) | uint8_t(s[off + 1]) << 8); }
std::string TextAt(const std::string& s, size_t off) { return s.substr(off + 1, uint8_t(s[off])); }

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunQorSetup(const TempDir& dir, const std::string& description, std::string& output) {
  dir.Write("system.txt", description);
  return RunProgram({ProgramDirectory() + "/qorsetup", dir.File("system.txt"), dir.File("bbs")}, output);
}

TEST(FileAreaSection, RecordsIndexAndFolders) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RunQorSetup(dir, "[config.ra]\nFileBasePath = fdb\n[filearea 4]\nDirectory = f/four\n"
                             "[filearea 2]\nDirectory = /tmp\n",
                        output),
            0)
      << output;
  std::string ra = dir.Read("bbs/files.ra");
  ASSERT_EQ(ra.size(), 2u * 168);
  EXPECT_EQ(Le16At(ra, 0), 4);
  EXPECT_EQ(TextAt(ra, 46), dir.File("bbs/f/four/"));
  // The path field is a length byte at 46 and 40 characters, so it ends at 87; the remaining 81
  // bytes of the 168 must be zero.
  EXPECT_EQ(ra.substr(87, 81), std::string(81, '\0'));
  EXPECT_EQ(Le16At(ra, 168), 2);
  EXPECT_EQ(TextAt(ra, 168 + 46), "/tmp/");
  // Area 4 comes first in the description, so its word at byte 6 holds 1, while area 2's word at
  // byte 2 holds 2. The explicit length keeps the embedded zeros.
  EXPECT_EQ(dir.Read("bbs/files.rdx"), std::string("\0\0\2\0\0\0\1\0", 8));
  for (const char* sub : {"bbs/f/four", "bbs/fdb/hdr", "bbs/fdb/idx", "bbs/fdb/txt"})
    EXPECT_TRUE(IsDir(dir.File(sub))) << sub;
}

TEST(FileAreaSection, RefusedDescriptions) {
  const char* const bad[] = {
      "[filearea 0]\nDirectory = x\n",
      "[filearea x]\nDirectory = x\n",
      "[filearea 3]\n",
      "[filearea 3]\nName = x\n",
      "[filearea 3]\nDirectory = /a/directory/name/that/is/far/too/long/for/it\n",
  };
  for (const char* description : bad) {
    TempDir dir;
    std::string output;
    EXPECT_NE(RunQorSetup(dir, description, output), 0) << description;
    // A missing Directory shows up only in Finish, yet that too must come before the output
    // directory is made.
    EXPECT_FALSE(IsDir(dir.File("bbs"))) << description << output;
  }
}

}  // namespace
