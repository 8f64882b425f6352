// The news server's own files at their byte offsets: nwserver.qor as the
// configuration program writes it, nwsgroup.idx as built, nwsgroup.sta as
// counted, the -STAT report, and the reload that keeps the old index.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "server/GroupStats.h"
#include "tests/support/NewsTestSystem.h"
#include "runtime/NameCase.h"

namespace {

// Puts the value together byte by byte, so the result does not depend on the host's byte order.
// The casts to uint8_t keep bytes from 0x80 up from being sign-extended. Bytes at to at + 3 must
// exist, so the tests check the file size first.
uint32_t Le32At(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// The entry with false is the one the index leaves out; the number before it is the access value
// found again in the index, 3 for Qor.Closed and 1 where none is given.
const std::vector<NewsTestArea> kAreas = {
    {3, "General", "qor.general"},
    {4, "Hidden", "qor.hidden", 1, false},
    {9, "Closed", "Qor.Closed", 3},
};

TEST(ServerSettings, ReadsTheRecordAtItsOffsets) {
  NewsTestSystem sys(kAreas);
  // Zero filled, so a flag bit or number that is not set below must read as zero.
  std::string bytes(289, '\0');
  bytes[0] = 7;                          // MaxSessions
  bytes[4] = char(0x77), bytes[5] = 0x01;  // Port 375
  bytes[8] = 0x0A;                       // flags: bits 1 and 3
  // The length byte of the Pascal string; its 11 characters follow from offset 13.
  bytes[12] = 11;
  bytes.replace(13, 11, "bbs.example");
  sys.Dir.Write("nwserver.qor", bytes);
  // LoadServerSettings finds nwserver.qor through this table, so it is built once the file is
  // there.
  BuildFileNameTable();
  std::string error;
  ASSERT_TRUE(LoadServerSettings(error)) << error;
  ServerRecord r = NewsServerSettings();
  EXPECT_EQ(r.MaxSessions.Get(), 7);
  EXPECT_EQ(r.Port.Get(), 375);
  EXPECT_FALSE(ServerFlag(kServerSystemNameLogin));
  EXPECT_TRUE(ServerFlag(kServerOverviewCounts));
  EXPECT_FALSE(ServerFlag(kServerCountPosts));
  EXPECT_TRUE(ServerFlag(kServerListNeedsLogin));
  EXPECT_EQ(NewsMailDomain(), "bbs.example");

  sys.Dir.Write("nwserver.qor", bytes.substr(0, 100));  // short: refused, the settings stay
  EXPECT_FALSE(LoadServerSettings(error));
  EXPECT_EQ(NewsServerSettings().Port.Get(), 375);
}

TEST(GroupIndex, OneRecordPerPublishedAreaAndLookupsConfirmTheName) {
  NewsTestSystem sys(kAreas);
  const std::string idx = sys.Dir.Read("nwsgroup.idx");
  // Two records of 9 bytes for three areas, since qor.hidden gets none; the second starts at
  // offset 9.
  ASSERT_EQ(idx.size(), 18u);
  EXPECT_EQ(Le32At(idx, 0), UpperNameCrc("qor.general"));
  EXPECT_EQ(Le32At(idx, 4), 3u);
  EXPECT_EQ(idx[8], 1);
  EXPECT_EQ(Le32At(idx, 9), UpperNameCrc("QOR.CLOSED"));
  EXPECT_EQ(Le32At(idx, 13), 9u);
  EXPECT_EQ(idx[17], 3);

  struct Case {
    const char* Name;
    int32_t Area;
  } cases[] = {{"qor.general", 3}, {"QOR.GENERAL", 3}, {"qor.closed", 9}, {"qor.hidden", -1},
               {"", -1},           {"qor.general ", -1}, {"no.such", -1}};
  // Case does not matter but a trailing space does, and a hidden, empty or unknown name gives the
  // same -1.
  for (const Case& c : cases) EXPECT_EQ(FindGroup(c.Name), c.Area) << c.Name;
}

TEST(GroupIndex, AFailedReloadKeepsTheOldIndex) {
  NewsTestSystem sys(kAreas);
  const std::string before = sys.Dir.Read("nwsgroup.idx");
  // Without messages.qor the build has no areas to read. It must fail before it touches
  // nwsgroup.idx, and lookups must still be answered from the old records.
  ASSERT_EQ(::rename(sys.Dir.File("messages.qor").c_str(), sys.Dir.File("gone").c_str()), 0);
  std::string error;
  EXPECT_FALSE(BuildGroupIndex(error));
  EXPECT_EQ(error.rfind("Unable to open ", 0), 0u) << error;
  EXPECT_EQ(sys.Dir.Read("nwsgroup.idx"), before);
  EXPECT_EQ(FindGroup("qor.general"), 3);
  // an index that cannot be written: the old one stays as well
  ASSERT_EQ(::rename(sys.Dir.File("gone").c_str(), sys.Dir.File("messages.qor").c_str()), 0);
  // A directory under the name of the new index makes creating that file fail, whatever rights the
  // test runs with. The message names nwsgroup.idx all the same.
  ASSERT_EQ(::mkdir(sys.Dir.File("nwsgroup.idx.new").c_str(), 0755), 0);
  EXPECT_FALSE(BuildGroupIndex(error));
  EXPECT_EQ(error, "Unable to create " + sys.Dir.File("nwsgroup.idx"));
  EXPECT_EQ(FindGroup("qor.general"), 3);
}

TEST(GroupStats, HeaderAndRecordsAtTheirOffsetsRewrittenInPlace) {
  NewsTestSystem sys(kAreas);
  const std::string path = GroupStatsPath();
  CountReads("qor.general", 1);
  std::string sta = sys.Dir.Read("nwsgroup.sta");
  // The first count creates the file: 288 bytes of header and 288 for the group.
  ASSERT_EQ(sta.size(), 576u);
  EXPECT_EQ(sta[0], 5);             // "HH:II"
  EXPECT_EQ(sta[3], ':');
  EXPECT_EQ(sta[113], 8);           // "MM-DD-YY"
  EXPECT_EQ(sta.substr(288, 12), std::string("\x0bqor.general", 12));
  EXPECT_EQ(Le32At(sta, 288 + 101), 1u);
  EXPECT_EQ(Le32At(sta, 288 + 105), 0u);
  // Spaces around the name and its case do not matter: the size stays 576 and the read count goes
  // to 2, so no second record was added.
  CountReads(" QOR.GENERAL ", 1);
  CountWrite("qor.general");
  CountDeny("qor.general");
  sta = sys.Dir.Read("nwsgroup.sta");
  ASSERT_EQ(sta.size(), 576u);
  EXPECT_EQ(Le32At(sta, 288 + 101), 2u);
  EXPECT_EQ(Le32At(sta, 288 + 105), 1u);
  EXPECT_EQ(Le32At(sta, 288 + 109), 1u);
  EXPECT_EQ(std::string(sta.data() + 288 + 124, 164), std::string(164, '\0'));

  // a name longer than the record holds keeps using its one record
  const std::string longName(130, 'g');
  // The name field holds 100 characters, so the lookup must find the shortened name again. Two
  // reads add one record: 3 * 288 = 864.
  CountReads(longName, 1);
  CountReads(longName, 1);
  EXPECT_EQ(sys.Dir.Read("nwsgroup.sta").size(), 864u);
  EXPECT_EQ(GetGroupStats(path, longName).Read, 2);
  EXPECT_EQ(GetGroupStats(path, "missing").Read, 0);
}

TEST(GroupStats, TheReportAndItsMissingFile) {
  NewsTestSystem sys(kAreas);
  // Static, so that show can use it without a capture; cleared because it outlives one run of the
  // test.
  static std::vector<std::string> shown;
  shown.clear();
  auto show = [](const std::string& l) { shown.push_back(l); };
  EXPECT_FALSE(WriteStatisticsReport(sys.Dir.Path(), show));
  EXPECT_EQ(shown.back(), "Unable to open: nwsgroup.sta");
  struct stat st;
  EXPECT_NE(::stat(sys.Dir.File("nwsstat.txt").c_str(), &st), 0);

  PutGroupStats(GroupStatsPath(), "qor.general", {12, 3, 1});
  PutGroupStats(GroupStatsPath(), "qor.closed", {1, 0, 4});
  ASSERT_TRUE(WriteStatisticsReport(sys.Dir.Path(), show));
  const std::string report = sys.Dir.Read("nwsstat.txt");
  const std::string rule(79, '-');
  EXPECT_EQ(report.rfind("QorBBS NEWSSRV Statistics file.\r\n\r\n\r\nStart date: ", 0), 0u);
  EXPECT_NE(report.find("\r\n\r\n\r\n" + std::string("Group name").append(40, ' ') + "Read#  Write  Deny#\r\n" + rule +
                        "\r\n"),
            std::string::npos);
  // The name column is 50 wide: 11 characters of "qor.general" and 39 spaces, as 6 and 44 for
  // "Totals". The totals are 12 + 1, 3 + 0 and 1 + 4.
  EXPECT_NE(report.find(std::string("qor.general").append(39, ' ') + "12     3      1    \r\n"), std::string::npos);
  EXPECT_NE(report.find(rule + "\r\n" + std::string("Totals").append(44, ' ') + "13     3      5    \r\n"),
            std::string::npos);
}

}  // namespace
