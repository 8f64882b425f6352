// The node's shared files: its useron.bbs record checked byte for byte at
// the record's offsets (other records and the unread gaps untouched), and
// the pick-up of message and force-down files.
#include "tools/standin-node/NodeFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace {

// Each test runs in a temporary directory of its own: it lays down raw files, calls the node's
// file functions, then checks the bytes or file names left behind. Numbers and texts are picked
// out of the record by hand-written offsets, so a shift in the record layout shows up here. The
// later tests cover the two files dropped for a node, where taking a file also removes it.
constexpr size_t kRecord = 214;

// The bytes go through uint8_t first, since a plain char of 0x80 or more may be negative and would
// spread its sign over the upper bits.
uint32_t Le32At(const std::string& s, size_t off) {
  return uint32_t(uint8_t(s[off])) | uint32_t(uint8_t(s[off + 1])) << 8 | uint32_t(uint8_t(s[off + 2])) << 16 |
         uint32_t(uint8_t(s[off + 3])) << 24;
}
// The first byte holds the length and the text follows it, so offset 75 with length 8 reads bytes
// 76 to 83.
std::string TextAt(const std::string& s, size_t off) { return s.substr(off + 1, uint8_t(s[off])); }

TEST(NodeStatusFile, WritesItsOwnRecordAtItsOffsets) {
  TempDir dir;
  // Record 1 belongs to another node; record 3 holds bytes in the gaps.
  std::string before(3 * kRecord, '\0');
  before[0] = 5;
  before.replace(1, 5, "Alice");
  // Offset 36 of record 3 is byte 2 * 214 + 36 = 464 of the file.
  for (size_t off : {36u, 114u, 210u}) before[2 * kRecord + off] = 'g';
  dir.Write("useron.bbs", before);

  NodeStatusFile node3(dir.Path() + "/", 3);
  ASSERT_TRUE(node3.Write("Telnet caller 10.0.0.7", "10.0.0.7", 65529));
  std::string f = dir.Read("useron.bbs");
  ASSERT_EQ(f.size(), 3 * kRecord);
  EXPECT_EQ(f.substr(0, 2 * kRecord), before.substr(0, 2 * kRecord));
  std::string r = f.substr(2 * kRecord);
  EXPECT_EQ(TextAt(r, 0), "Telnet caller 10.0.0.7");
  EXPECT_EQ(uint8_t(r[72]), 3);
  EXPECT_EQ(TextAt(r, 75), "10.0.0.7");
  EXPECT_EQ(uint8_t(r[101]), 0);  // browsing
  // 65529 is 0xFFF9, stored as F9 FF; it only fits when the field is unsigned.
  EXPECT_EQ(uint8_t(r[204]) | uint8_t(r[205]) << 8, 65529);
  EXPECT_EQ(Le32At(r, 206), 3u);
  for (size_t off : {36u, 114u, 210u}) EXPECT_EQ(r[off], 'g') << "gap at " << off;

  ASSERT_TRUE(node3.Clear());
  r = dir.Read("useron.bbs").substr(2 * kRecord);
  EXPECT_EQ(uint8_t(r[0]), 0);
  EXPECT_EQ(uint8_t(r[72]), 0);
  EXPECT_EQ(Le32At(r, 206), 0u);
  EXPECT_EQ(r[36], 'g');
}

TEST(NodeStatusFile, NodeAbove255AndAMissingFile) {
  TempDir dir;
  NodeStatusFile node(dir.Path() + "/", 300);
  ASSERT_TRUE(node.Write("Someone", "", 0));
  std::string f = dir.Read("useron.bbs");
  ASSERT_EQ(f.size(), 300 * kRecord);
  EXPECT_EQ(f.substr(0, 299 * kRecord), std::string(299 * kRecord, '\0'));  // free nodes before it
  // 300 does not fit the one-byte field, which must hold 0 and not the low byte 44; the full
  // number stands at offset 206.
  EXPECT_EQ(uint8_t(f[299 * kRecord + 72]), 0);
  EXPECT_EQ(Le32At(f, 299 * kRecord + 206), 300u);
}

TEST(NodeFiles, MessagesAreTakenWholeAndRemoved) {
  TempDir dir;
  std::string sem = dir.Path() + "/";
  std::vector<std::string> lines;
  EXPECT_FALSE(TakeNodeMessage(sem, 4, lines));
  dir.Write("node4.ra", "one\r\ntwo\r\n\r\n\x0b]258\r\nthree\r\n\r\n\x0b]258\r\n");
  dir.Write("node5.ra", "for another node\r\n");
  ASSERT_TRUE(TakeNodeMessage(sem, 4, lines));
  // Both marker lines are gone, and so is the blank line at the very end, while the blank line
  // between the messages stays.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three"}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("node4.ra")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("node5.ra")));
}

TEST(NodeFiles, ForceDownTakesTheErrorlevel) {
  struct Case {
    const char* File;
    int Node;
    int Want;
  } cases[] = {
      {"raxit3.0", 3, 0},     {"raxit12.255", 12, 255}, {"RAXIT7.9", 7, 9},
      {"raxit3.256", 3, -1},  {"raxit3.x", 3, -1},      {"raxit3.", 3, -1},
      {"raxit31.1", 3, -1},
  };
  // A refused name gives -1 and its file stays. For node 3, raxit31.1 must not match on its first
  // digit.
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write(c.File, "");
    EXPECT_EQ(TakeForceDown(dir.Path() + "/", c.Node), c.Want) << c.File;
    EXPECT_EQ(std::filesystem::exists(dir.File(c.File)), c.Want < 0) << c.File;
  }
}

}  // namespace
