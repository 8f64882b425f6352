// useron.bbs, sysinfo.bbs and lastcall.bbs as the node list reads them,
// from fixtures built at the records' offsets, and the files dropped for a
// node: the message appended whole, the force-down file.
#include "monitor/NodeStatus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "monitor/NodeDrops.h"
#include "monitor/NodeList.h"
#include "tests/support/TempDir.h"

namespace {

// Builds the binary records by hand at literal offsets, so that a change in the layout of the
// record types shows up as a failure instead of moving both sides together. PutText, Put32 and
// Useron make the bytes, a TempDir holds them as files, and the tests read them back through
// UseronFile, ReadCallStatistics and FindNodeByName. The drop tests go the other way: they call
// the writers and compare the bytes left on disk. Text fields are a length byte followed by the
// characters.
void PutText(std::string& r, size_t Offset, const std::string& Text) {
  r[Offset] = char(Text.size());
  r.replace(Offset + 1, Text.size(), Text);
}

// Lowest byte first, so 300 is stored as 2C 01 00 00. The cast to unsigned keeps the shifts well
// defined for negative values.
void Put32(std::string& r, size_t Offset, int32_t V) {
  for (int i = 0; i < 4; ++i) r[Offset + size_t(i)] = char(uint32_t(V) >> (8 * i));
}

std::string Useron(const std::string& Name, int Line, const std::string& City, int Status,
                   const std::string& Text, int Baud, int32_t Node) {
  std::string r(214, '\0');
  PutText(r, 0, Name);
  r[72] = char(Line);
  PutText(r, 75, City);
  r[101] = char(Status);
  PutText(r, 103, Text);
  // The speed is an unsigned 16-bit field: 33600 is 0x8340, stored as 40 83, and would turn
  // negative if read as signed.
  r[204] = char(Baud & 0xFF);
  r[205] = char(Baud >> 8);
  Put32(r, 206, Node);
  return r;
}

// Joins without a separator, so the padding of each column is part of what is compared; the widths
// add up to 73.
std::string Joined(const std::vector<std::string>& Columns) {
  std::string s;
  for (const std::string& c : Columns) s += c;
  return s;
}

TEST(NodeStatusTest, LinesFromTheRecords) {
  TempDir dir;
  // The records cover both sources of the node number: the first has only the line byte, the third
  // only the 32-bit field with 300. The second is blank, and the fourth has a name but no number,
  // which makes it inactive.
  dir.Write("useron.bbs", Useron("Joe Sysop", 1, "Amsterdam", 6, "", 33600, 0) +
                              Useron("", 0, "", 0, "", 0, 0) +
                              Useron("Ann Other", 0, "Delft", 9, "Custom act", 2400, 300) +
                              Useron("Gone Away", 0, "Utrecht", 1, "", 14400, 0) +
                              std::string(100, 'x'));  // a partial record is not a line
  UseronFile f;
  ASSERT_TRUE(f.Open(dir.Path() + "/"));
  ASSERT_EQ(f.Count(), 4);
  const std::string want[] = {
      "1    Joe Sysop                    Amsterdam         33600 IRC            ",
      "2    (Inactive)                                                          ",
      "300  Ann Other                    Delft             2400  Custom act     ",
      "4    (Inactive)                                                          ",
  };
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(Joined(NodeLineColumns(f.Read(n), n)), want[n - 1]) << n;
  const char* activities[] = {"Browsing", "Up/downloading", "Read/Writing msgs", "Door", "Chatting",
                              "Questionnaire", "IRC", "Newuser logon"};
  UseronRecord r{};
  for (int code = 0; code < 8; ++code) {
    r.Status = uint8_t(code);
    EXPECT_EQ(ActivityText(r), activities[code]);
  }
  // The result is the record number 3, although this node's number is 300.
  EXPECT_EQ(FindNodeByName(f, "ann"), 3);
  EXPECT_EQ(FindNodeByName(f, "JOE S"), 1);
  EXPECT_EQ(FindNodeByName(f, "gone"), -1);  // an inactive record is not found
  EXPECT_EQ(FindNodeByName(f, "zz"), -1);
}

TEST(NodeStatusTest, UseronIsOnlyReadAndDeniesNobody) {
  TempDir dir;
  dir.Write("useron.bbs", Useron("Joe", 1, "X", 0, "", 0, 0));
  UseronFile f;
  // This handle stays open during the two opens below; they would fail if it denied writing or had
  // write access itself.
  ASSERT_TRUE(f.Open(dir.Path() + "/"));
  // A node writing its record, and a reader that denies writers, both get in.
  tFile node;
  node.Assign(dir.File("useron.bbs"));
  node.FileMode = kModeReadWriteShared;
  EXPECT_TRUE(node.Open(214)) << node.Error;
  node.Close();
  tFile guard;
  guard.Assign(dir.File("useron.bbs"));
  guard.FileMode = kModeReadDenyWrite;
  EXPECT_TRUE(guard.Open(214)) << guard.Error;
  guard.Close();
  // A file the operator may only read opens all the same.
  f.Close();
  ASSERT_EQ(::chmod(dir.File("useron.bbs").c_str(), 0444), 0);
  EXPECT_TRUE(f.Open(dir.Path() + "/"));
  EXPECT_EQ(f.Count(), 1);
  // A missing file is an empty list.
  UseronFile none;
  EXPECT_FALSE(none.Open(dir.Path() + "/nothing/"));
  EXPECT_EQ(none.Count(), 0);
}

TEST(NodeStatusTest, CallStatistics) {
  TempDir dir;
  // The directory is still empty here, which checks the values for missing files.
  EXPECT_EQ(StatisticsLines(ReadCallStatistics(dir.Path() + "/")),
            (std::vector<std::string>{"Total calls   : 0", "Last caller   : ", "Todays calls  : 0"}));
  std::string sysinfo(168, '\0');
  Put32(sysinfo, 0, 123456);
  PutText(sysinfo, 4, "Last One");
  dir.Write("sysinfo.bbs", sysinfo);
  // 404 bytes hold three whole records of 118 and 50 bytes over, so the count must be 3.
  dir.Write("lastcall.bbs", std::string(3 * 118 + 50, 'c'));
  EXPECT_EQ(StatisticsLines(ReadCallStatistics(dir.Path() + "/")),
            (std::vector<std::string>{"Total calls   : 123456", "Last caller   : Last One",
                                      "Todays calls  : 3"}));
}

TEST(NodeDropsTest, MessagesAppendWholeOneAfterTheOther) {
  TempDir dir;
  const std::string sem = dir.Path() + "/";
  EXPECT_EQ(NodeMessageText({"Hello", "there"}), "Hello\r\nthere\r\n\r\n\x0b]258\r\n");
  ASSERT_EQ(AppendNodeMessage(sem, 3, {"First"}), 0);
  ASSERT_EQ(AppendNodeMessage(sem, 3, {"Second", ""}), 0);
  // The second message ends in three CR LF before its mark: one for "Second", one for its own
  // empty line and one for the empty line that closes every message.
  EXPECT_EQ(dir.Read("node3.ra"), "First\r\n\r\n\x0b]258\r\nSecond\r\n\r\n\r\n\x0b]258\r\n");
}

TEST(NodeDropsTest, AMessageWaitsWhileTheNodeReadsTheFile) {
  TempDir dir;
  dir.Write("node2.ra", "Earlier\r\n\r\n\x0b]258\r\n");
  auto reader = std::make_unique<tFile>();
  reader->Assign(dir.File("node2.ra"));
  reader->FileMode = kModeReadDenyWrite;  // as the node opens it while it takes the message
  // Opened before the thread starts, so the writer is sure to meet a held file. A failure here
  // also returns before there is a thread to join.
  ASSERT_TRUE(reader->Open(1));
  std::thread release([&reader] {
    // 200 ms forces several retries, yet stays well under the limit of 20 attempts, whose 19 waits
    // of 50 ms come to about 950 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader->Close();
  });
  // EXPECT and not ASSERT: an early return would skip the join, and destroying a joinable
  // std::thread ends the program.
  EXPECT_EQ(AppendNodeMessage(dir.Path() + "/", 2, {"Later"}), 0);
  release.join();
  EXPECT_EQ(dir.Read("node2.ra"), "Earlier\r\n\r\n\x0b]258\r\nLater\r\n\r\n\x0b]258\r\n");
}

TEST(NodeDropsTest, ForceDownFiles) {
  TempDir dir;
  const std::string sem = dir.Path() + "/";
  EXPECT_EQ(RequestForceDown(sem, 12, "255"), 0);
  EXPECT_EQ(dir.Read("raxit12.255"), "");
  dir.Write("raxit3.0", "old");
  EXPECT_EQ(RequestForceDown(sem, 3, "0"), 0);
  EXPECT_EQ(dir.Read("raxit3.0"), "");  // replaced by an empty file
  // A link planted under the name is replaced, never written through.
  dir.Write("target", "keep");
  // The link leads to a file with known content, so a write that followed it would show in
  // "target".
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("raxit4.1").c_str()), 0);
  EXPECT_EQ(RequestForceDown(sem, 4, "1"), 0);
  struct stat st {};
  // lstat looks at the name itself; stat would follow a surviving link and report a regular file.
  ASSERT_EQ(::lstat(dir.File("raxit4.1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dir.Read("target"), "keep");
  // Only digits make a name.
  EXPECT_NE(RequestForceDown(sem, 5, "../x"), 0);
  EXPECT_NE(RequestForceDown(sem, 6, ""), 0) << "an empty errorlevel made raxit6. with no level";
  EXPECT_EQ(::access(dir.File("raxit5.../x").c_str(), F_OK), -1);
}

}  // namespace
