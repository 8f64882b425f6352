// qorsetup's [telnet] section: telnet.qor checked byte for byte at its
// offsets, the node program installed under its file name, and values it
// must refuse without writing anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

// Starts the qorsetup program on small descriptions and judges it by the files it leaves behind.
// RunQorSetup puts the description into the test's own temporary directory and runs the program on
// it. Le32At and TextAt then decode the result by offset, without the record type that the section
// writes. Neither checks that the offset lies inside the text, so a test asserts the file size
// before it decodes.
uint32_t Le32At(const std::string& s, size_t off) {
  return uint32_t(uint8_t(s[off])) | uint32_t(uint8_t(s[off + 1])) << 8 | uint32_t(uint8_t(s[off + 2])) << 16 |
         uint32_t(uint8_t(s[off + 3])) << 24;
}
// The length byte stands at off and the text begins one byte later: for off 16 the text starts at
// byte 17.
std::string TextAt(const std::string& s, size_t off) { return s.substr(off + 1, uint8_t(s[off])); }

// The target "bbs" is only named here, not created, so whatever is found in it comes from the
// program.
int RunQorSetup(const TempDir& dir, const std::string& description, std::string& output) {
  dir.Write("system.txt", description);
  return RunProgram({ProgramDirectory() + "/qorsetup", dir.File("system.txt"), dir.File("bbs")}, output);
}

TEST(TelnetSection, WritesTelnetQorAndInstallsTheNodeProgram) {
  TempDir dir;
  dir.Write("node-program", "#!/bin/sh\nexit 0\n");
  std::string output;
  ASSERT_EQ(RunQorSetup(dir, "[telnet]\nMaxSessions = 12\nPort = 2323\nStartNode = 5\nBbsDirectory = prog\n"
                             "WorkDirTemplate = work/node*N\nNodeProgram = " + dir.File("node-program") + "\n",
                        output),
            0)
      << output;
  std::string r = dir.Read("bbs/telnet.qor");
  ASSERT_EQ(r.size(), 608u);
  EXPECT_EQ(Le32At(r, 0), 12u);
  EXPECT_EQ(Le32At(r, 4), 2323u);
  EXPECT_EQ(Le32At(r, 8), 5u);
  EXPECT_EQ(Le32At(r, 12), 0u);
  // Set adds the final slash to BbsDirectory but not to WorkDirTemplate. Each text takes a length
  // byte and 255 bytes of room, so the second starts at 16 + 256 = 272 and the last 80 bytes at
  // 528.
  EXPECT_EQ(TextAt(r, 16), dir.File("bbs/prog/"));
  EXPECT_EQ(TextAt(r, 272), dir.File("bbs/work/node*N"));
  EXPECT_EQ(r.substr(528), std::string(80, '\0'));
  // Unused room of the texts is zero.
  EXPECT_EQ(r.substr(17 + uint8_t(r[16]), 255 - uint8_t(r[16])), std::string(255 - uint8_t(r[16]), '\0'));

  EXPECT_EQ(dir.Read("bbs/prog/QORBBS.EXE"), "#!/bin/sh\nexit 0\n");
  // The contents alone would not show whether the file was also marked as a program.
  struct stat st {};
  ASSERT_EQ(stat(dir.File("bbs/prog/QORBBS.EXE").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

TEST(TelnetSection, DefaultsPointIntoTheSystemDirectory) {
  TempDir dir;
  std::string output;
  // With no keys given, the numbers come from the constructor and the two paths from Finish.
  ASSERT_EQ(RunQorSetup(dir, "[telnet]\n", output), 0) << output;
  std::string r = dir.Read("bbs/telnet.qor");
  ASSERT_EQ(r.size(), 608u);
  EXPECT_EQ(Le32At(r, 0), 250u);
  EXPECT_EQ(Le32At(r, 4), 23u);
  EXPECT_EQ(Le32At(r, 8), 1u);
  EXPECT_EQ(TextAt(r, 16), dir.File("bbs/"));
  EXPECT_EQ(TextAt(r, 272), dir.File("bbs/node*N"));
}

TEST(TelnetSection, RefusesBadValues) {
  // 251 and 0 lie just outside their ranges; "[telnet 2]" is refused by the registration, before a
  // section object exists.
  const char* bad[] = {
      "[telnet]\nMaxSessions = 251\n",       "[telnet]\nPort = 0\n",
      "[telnet]\nStartNode = -1\n",          "[telnet]\nColour = red\n",
      "[telnet 2]\n",                        "[telnet]\nNodeProgram = /nonexistent/program\n",
  };
  for (const char* description : bad) {
    // A new directory for each case keeps one case's files from deciding the next one's stat
    // check.
    TempDir dir;
    std::string output;
    EXPECT_NE(RunQorSetup(dir, description, output), 0) << description;
    EXPECT_NE(output.find("system.txt:"), std::string::npos) << description << output;
    struct stat st {};
    EXPECT_NE(stat(dir.File("bbs/telnet.qor").c_str(), &st), 0) << description;
  }
}

}  // namespace
