// qorsetup's [newsserver] section: nwserver.qor checked byte for byte at
// its offsets, beside a published area's messages.qor record, and values it
// must refuse without writing anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

// Drives the qorsetup program as a separate process and compares the files it leaves with expected
// bytes. One test sets most keys and checks the server record and an area record written in the
// same run; the other checks the defaults and then a list of descriptions that must fail. Integers
// are assembled byte by byte, so the checks do not depend on the host's byte order.
uint32_t Le32At(const std::string& s, size_t off) {
  return uint32_t(uint8_t(s[off])) | uint32_t(uint8_t(s[off + 1])) << 8 | uint32_t(uint8_t(s[off + 2])) << 16 |
         uint32_t(uint8_t(s[off + 3])) << 24;
}

int RunQorSetup(const TempDir& dir, const std::string& description, std::string& output) {
  dir.Write("system.txt", description);
  return RunProgram({ProgramDirectory() + "/qorsetup", dir.File("system.txt"), dir.File("bbs")}, output);
}

TEST(NewsServerSection, WritesNwserverQorAndAPublishedArea) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RunQorSetup(dir, "[newsserver]\nMaxSessions = 40\nPort = 1119\nMailDomain = bbs.example\n"
                             "OverviewCounts = yes\nListNeedsLogin = yes\n"
                             "[area 7]\nName = General\nBasePath = msgbase/general\nNewsGroup = qor.general\n"
                             "Published = yes\nOwnName = yes\nNewsAccess = 2\n",
                        output),
            0)
      << output;
  const std::string r = dir.Read("bbs/nwserver.qor");
  ASSERT_EQ(r.size(), 289u);
  EXPECT_EQ(Le32At(r, 0), 40u);
  EXPECT_EQ(Le32At(r, 4), 1119u);
  EXPECT_EQ(Le32At(r, 8), 0x0Au);  // bits 1 and 3
  // The length byte 0x0b (11) precedes the text. The literal is split because "\x0b" directly
  // followed by "bbs" would take the b's as further hex digits.
  EXPECT_EQ(r.substr(12, 12), std::string("\x0b" "bbs.example"));
  // The domain ends at 12 + 1 + 11 = 24, and 289 - 24 = 265 bytes are left, all zero because the
  // record starts out zeroed.
  EXPECT_EQ(r.substr(24), std::string(265, '\0'));
  const std::string qor = dir.Read("bbs/messages.qor");
  ASSERT_EQ(qor.size(), 287u);
  EXPECT_EQ(Le32At(qor, 0), 7u);
  EXPECT_EQ(qor.substr(4, 12), std::string("\x0b" "qor.general"));
  EXPECT_EQ(uint8_t(qor[133]), 0x03);  // published, own name
  EXPECT_EQ(uint8_t(qor[134]), 2);
}

TEST(NewsServerSection, DefaultsAndRefusals) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RunQorSetup(dir, "[newsserver]\n", output), 0) << output;
  const std::string r = dir.Read("bbs/nwserver.qor");
  EXPECT_EQ(Le32At(r, 0), 250u);
  EXPECT_EQ(Le32At(r, 4), 119u);
  EXPECT_EQ(Le32At(r, 8), 0u);
  // One case for each kind of refusal: below the range, above it, not a yes/no word, an unknown
  // key, and an argument the section does not take.
  for (const char* bad : {"[newsserver]\nPort = 0\n", "[newsserver]\nMaxSessions = 251\n",
                          "[newsserver]\nCountPosts = maybe\n", "[newsserver]\nFrobnicate = 1\n", "[newsserver x]\n"}) {
    TempDir other;
    EXPECT_NE(RunQorSetup(other, bad, output), 0) << bad;
    struct stat st {};
    // A fresh directory for each case means a file found here could only come from the refused
    // run.
    EXPECT_NE(stat(other.File("bbs/nwserver.qor").c_str(), &st), 0) << bad;
  }
}

}  // namespace
