// The file area lookup and the database writer against byte fixtures built
// from the record layouts, with damaged and concurrently written databases.
#include "mailgate/FileAreaDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "platform/OpenMode.h"
#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"
#include "runtime/NameCase.h"
#include "tests/support/AreaFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

// Stores the low byte first whatever the host's byte order, so 0x0102 becomes 02 01. It overwrites
// in place and never grows b, which must already reach past at + 1.
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v);
  b[at + 1] = char(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // The step through uint8_t matters where char is signed: a byte such as 0x80 would otherwise
  // widen with ones and spoil the higher bytes of the result.
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
  return v;
}
// Writes a length byte, then the characters. Exactly s.size() bytes are replaced, so b keeps its
// size and the rest of the field stays zero as the fixtures made it.
void PutText(std::string& b, size_t at, const std::string& s) {
  b[at] = char(s.size());
  b.replace(at + 1, s.size(), s);
}

// One record of files.ra, with a name the gateway carries unread.
std::string AreaRecord(uint16_t area, const std::string& dir) {
  return areafixture::FileArea(area, dir, "Area " + std::to_string(area));
}

// The header the gateway writes, built from the offsets of the layout.
std::string HeaderFixture(const std::string& name, uint32_t size, uint32_t fileDate, uint32_t upload,
                          uint32_t longOffset) {
  // Starting from zeros covers the gaps and the five empty keywords, so a stray byte written there
  // shows up in the comparison.
  std::string h(194, '\0');
  // The field holds 12 characters: "Quarterly Report.pdf" is stored as length 12 and "Quarterly
  // Re".
  PutText(h, 0, name.substr(0, 12));
  Put32(h, 13, size);
  Put32(h, 17, 0xFFFFFFFF);
  PutText(h, 21, "QorNEWS");
  Put32(h, 57, upload);
  Put32(h, 61, fileDate);
  Put32(h, 65, upload);
  Put32(h, 170, 0xFFFFFFFF);
  Put32(h, 174, longOffset);
  return h;
}

std::string IndexFixture(const std::string& name, uint32_t upload) {
  std::string x(41, '\0');
  PutText(x, 0, name.substr(0, 12));
  Put32(x, 13, upload);
  // The five keyword CRCs lie at 17, 21, 25, 29 and 33, all ones because the keywords are empty;
  // the description offset follows at 37 and is -1.
  for (int i = 0; i < 5; ++i) Put32(x, 17 + 4 * size_t(i), 0xFFFFFFFF);
  Put32(x, 37, 0xFFFFFFFF);
  return x;
}

class FileAreaDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cfg.Ra.SystemPath = Dir.Path() + "/";
    Cfg.Ra.FileBasePath = Dir.Path() + "/fdb/";
    for (const char* sub : {"fdb", "fdb/hdr", "fdb/idx", "fdb/txt", "area5"})
      ASSERT_EQ(mkdir(Dir.File(sub).c_str(), 0755), 0);
    // Area 5 is deliberately the second record, so an area number mistaken for a record number
    // finds the wrong area or none.
    Dir.Write("files.ra", AreaRecord(3, "/nowhere") + AreaRecord(5, Dir.File("area5")) + AreaRecord(7, "/x/"));
    Cfg.Install();  // the name table finds files.ra now
    // Filled in by hand instead of through ReadFileArea, so the writer tests do not depend on the
    // lookup. The path has no trailing separator here.
    Area.AreaNum = 5;
    Area.FilePath.Set(Dir.File("area5"));
  }
  std::string Hdr() const { return Dir.Read("fdb/hdr/fdb5.hdr"); }
  std::string Idx() const { return Dir.Read("fdb/idx/fdb5.idx"); }
  std::string Txt() const { return Dir.Read("fdb/txt/fdb5.txt"); }
  void Store(const std::string& name, const std::string& bytes) { Dir.Write("area5/" + name, bytes); }

  TempDir Dir;
  TestConfiguration Cfg{Dir.Path()};
  FilesRecord Area{};
};

TEST_F(FileAreaDatabaseTest, LookupFindsOnlyTheAreaAskedFor) {
  // Seven 16-bit entries, for areas 1 to 7, area A at byte 2 * (A - 1). Areas 9, 0 and 70000
  // therefore fall outside the index.
  std::string rdx(14, '\0');
  Put16(rdx, 2 * 4, 2);   // area 5 -> record 2
  Put16(rdx, 2 * 6, 1);   // area 7 -> record 1: stale, record 1 is area 3
  Dir.Write("files.rdx", rdx);
  struct Case {
    int32_t area;
    bool found;
    std::string dir;
  } cases[] = {
      {5, true, Dir.File("area5") + "/"},  // through the index, separator added
      {7, true, "/x/"},                    // stale index entry: found by the search
      {3, true, "/nowhere/"},              // no index entry (0): found by the search
      {9, false, ""},                      // in neither
      {0, false, ""},
      {70000, false, ""},
  };
  for (const Case& c : cases) {
    FilesRecord rec;
    bool found = ReadFileArea(c.area, rec);
    EXPECT_EQ(found, c.found) << "area " << c.area;
    EXPECT_EQ(FileAreaDirectory(rec), c.dir) << "area " << c.area;
    if (found) {
      EXPECT_EQ(rec.AreaNum.Get(), c.area);
      // Byte 3 lies in Gap2, so this shows that bytes the gateway does not interpret are still
      // read into the record. Six characters are enough because the areas found here have one
      // digit.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec) + 3, 6), "Area " + std::to_string(c.area));
    }
  }
  // files.rdx still sends area 5 to record 2, which is gone now; the lookup must fail and hand
  // back a zeroed record.
  Dir.Write("files.ra", "");
  FilesRecord rec;
  EXPECT_FALSE(ReadFileArea(5, rec));
  EXPECT_EQ(rec.AreaNum.Get(), 0);
}

// The cases sit on the limits: "abcdefgh.txt" has exactly 12 characters and stays short, while
// "photo.jpeg" has only 10 but is long for its four characters after the dot.
TEST_F(FileAreaDatabaseTest, LongNameRules) {
  struct Case {
    const char* name;
    bool isLong;
  } cases[] = {{"report.txt", false}, {"README", false}, {"abcdefgh.txt", false}, {"abcdefghi.txt", true},
               {"a b.txt", true},     {"a,b.txt", true}, {"photo.jpeg", true},   {"a.tar.gz", true},
               {"x.", false},         {"123456789012", false}, {"1234567890123", true}};
  for (const Case& c : cases) EXPECT_EQ(IsLongFileName(c.name), c.isLong) << c.name;
  EXPECT_EQ(FileDatabasePath(5, FdbFile::Header), Dir.Path() + "/fdb/hdr/fdb5.hdr");
  EXPECT_EQ(FileDatabasePath(12, FdbFile::Text), Dir.Path() + "/fdb/txt/fdb12.txt");
}

TEST_F(FileAreaDatabaseTest, EntriesAreWrittenByteForByte) {
  Store("report.txt", std::string(1234, 'r'));
  // A size above 65535 makes the size field use more than its low two bytes.
  Store("Quarterly Report.pdf", std::string(70000, 'q'));
  ASSERT_EQ(AddFileEntry(Area, "report.txt"), 0);
  ASSERT_EQ(AddFileEntry(Area, "Quarterly Report.pdf"), 0);

  std::string hdr = Hdr(), idx = Idx();
  ASSERT_EQ(hdr.size(), 2u * 194);
  ASSERT_EQ(idx.size(), 2u * 41);
  // The upload time comes from the clock, so it is read back and fed to the fixtures. That still
  // proves the header's two copies and the index record agree.
  uint32_t up1 = Get32(hdr, 57), up2 = Get32(hdr, 194 + 57);
  uint32_t date1 = Get32(hdr, 61), date2 = Get32(hdr, 194 + 61);
  EXPECT_NE(date1, 0x00219800u) << "the file's own date";
  EXPECT_EQ(hdr.substr(0, 194), HeaderFixture("report.txt", 1234, date1, up1, 0xFFFFFFFF));
  // The text file was empty: the full name stands twice, the header refers
  // to the second copy.
  const std::string longName = "Quarterly Report.pdf";
  EXPECT_EQ(Txt(), longName + '\0' + longName + '\0');
  // The name has 20 characters and a zero, so the second copy starts at 21. Offset 0 is never
  // referred to, which is why the first name is written twice.
  EXPECT_EQ(hdr.substr(194), HeaderFixture(longName, 70000, date2, up2, uint32_t(longName.size() + 1)));
  EXPECT_EQ(hdr.substr(194 + 1, 12), "Quarterly Re");
  EXPECT_EQ(idx.substr(0, 41), IndexFixture("report.txt", up1));
  EXPECT_EQ(idx.substr(41), IndexFixture(longName, up2));

  // A third long name is appended once, at the end of the text file.
  Store("another long name.txt", "x");
  ASSERT_EQ(AddFileEntry(Area, "another long name.txt"), 0);
  // Two copies of 21 bytes come before it, so the third name starts at 42.
  EXPECT_EQ(Get32(Hdr(), 2 * 194 + 174), uint32_t(2 * (longName.size() + 1)));
  EXPECT_EQ(Txt().substr(2 * (longName.size() + 1)), std::string("another long name.txt") + '\0');
}

TEST_F(FileAreaDatabaseTest, KeywordCrcsOfTheIndex) {
  FilesHdrRecord h = MakeFileHeader("a.txt", 1, 2, 3);
  // Only the second keyword is set, in mixed case, to show that each CRC keeps its keyword's
  // position and is taken over the upper-case text.
  h.Keyword[1].Set("Photo");
  FilesIdxRecord x = MakeFileIndex(h);
  EXPECT_EQ(x.KeywordCrc[0].Get(), 0xFFFFFFFFu);
  EXPECT_EQ(x.KeywordCrc[1].Get(), Crc32Raw("PHOTO"));
}

TEST_F(FileAreaDatabaseTest, AnExistingDatabaseIsNeverEmptied) {
  Store("a.txt", "a");
  ASSERT_EQ(AddFileEntry(Area, "a.txt"), 0);
  const std::string before = Hdr();
  {
    // Another program holds the header file exclusively for a moment.
    tFile holder;
    holder.Assign(Dir.File("fdb/hdr/fdb5.hdr"));
    holder.FileMode = kModeExclusiveReadWrite;
    ASSERT_TRUE(holder.Open(1));
    // A header file that exists but cannot be opened must make the call fail, and must not be
    // taken for a missing one and created anew.
    EXPECT_NE(AddFileEntry(Area, "a.txt"), 0);
  }
  EXPECT_EQ(Hdr(), before);
  EXPECT_EQ(Idx().size(), 41u);
  ASSERT_EQ(AddFileEntry(Area, "a.txt"), 0);
  EXPECT_EQ(Hdr().substr(0, 194), before);
  // AddFileEntry does not look for duplicates, so the same name gets a second header;
  // AddFileEntryOnce is the call that checks.
  EXPECT_EQ(Hdr().size(), 2u * 194);
}

TEST_F(FileAreaDatabaseTest, AWriteCutShortIsRepairedBeforeTheNextEntry) {
  for (const char* name : {"one.txt", "two.txt"}) {
    Store(name, name);
    ASSERT_EQ(AddFileEntry(Area, name), 0);
  }
  // Killed after the third header, before its index record; then a torn
  // fourth header and a torn index record.
  std::string third = HeaderFixture("three.txt", 5, 0x5A000000, 0x5A000000, 0xFFFFFFFF);
  // The file is now 3 * 194 + 50 bytes long; the repair has to drop the last 50 and keep the whole
  // third header.
  Dir.Write("fdb/hdr/fdb5.hdr", Hdr() + third + third.substr(0, 50));
  // The 20 odd bytes must go before the third index record is built, or every later record would
  // start 20 bytes off.
  Dir.Write("fdb/idx/fdb5.idx", Idx() + std::string(20, 'z'));
  Store("four.txt", "four");
  ASSERT_EQ(AddFileEntry(Area, "four.txt"), 0);

  std::string hdr = Hdr(), idx = Idx();
  ASSERT_EQ(hdr.size(), 4u * 194);
  ASSERT_EQ(idx.size(), 4u * 41);
  EXPECT_EQ(hdr.substr(2 * 194, 194), third);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(idx.substr(i * 41, 13), hdr.substr(i * 194, 13)) << "index record " << i;
    // The upload date is at 13 in the index record and at 57 in the header; with the name it ties
    // each record to its own header.
    EXPECT_EQ(idx.substr(i * 41 + 13, 4), hdr.substr(i * 194 + 57, 4)) << "index record " << i;
  }
  EXPECT_EQ(idx.substr(2 * 41), IndexFixture("three.txt", 0x5A000000) + IndexFixture("four.txt", Get32(hdr, 3 * 194 + 57)));
}

TEST_F(FileAreaDatabaseTest, MissingFilesAreCreatedButNotTheirFolders) {
  Store("a.txt", "a");
  // rmdir takes only an empty folder, which works here because no entry has created a text file
  // yet.
  ASSERT_EQ(rmdir(Dir.File("fdb/txt").c_str()), 0);
  EXPECT_EQ(AddFileEntry(Area, "a.txt"), 0) << "short names need no text file";
  Store("a long name.txt", "a");
  EXPECT_EQ(AddFileEntry(Area, "a long name.txt"), 0);
  // A lost long name does not fail the entry: it is stored with its 12-character name and offset
  // -1.
  EXPECT_EQ(int32_t(Get32(Hdr(), 194 + 174)), -1) << "the text could not be written";
  EXPECT_FALSE(FileExist(Dir.File("fdb/txt/")));
  ASSERT_EQ(unlink(Dir.File("fdb/idx/fdb5.idx").c_str()), 0);
  ASSERT_EQ(rmdir(Dir.File("fdb/idx").c_str()), 0);
  EXPECT_NE(AddFileEntry(Area, "a.txt"), 0);
  // The two headers are those of the earlier calls; the failed one added none, since a header
  // alone would leave the index behind.
  EXPECT_EQ(Hdr().size(), 2u * 194) << "no header without its index";
}

// A database kept by a DOS-named BBS: upper-case folders and files, under a
// file base path the configuration names in another case.
TEST_F(FileAreaDatabaseTest, UpperCaseFoldersAndFilesAreFound) {
  // SetUp made the lower-case folders; they go innermost first because rmdir refuses a folder that
  // still holds something.
  for (const char* sub : {"fdb/idx", "fdb/txt", "fdb/hdr"}) ASSERT_EQ(rmdir(Dir.File(sub).c_str()), 0);
  ASSERT_EQ(rmdir(Dir.File("fdb").c_str()), 0);
  for (const char* sub : {"FDB", "FDB/HDR", "FDB/IDX", "FDB/TXT"}) ASSERT_EQ(mkdir(Dir.File(sub).c_str(), 0755), 0);
  Dir.Write("FDB/HDR/FDB5.HDR", "");
  Dir.Write("FDB/IDX/FDB5.IDX", "");
  Store("a long name.txt", "x");
  ASSERT_EQ(AddFileEntry(Area, "a long name.txt"), 0);
  EXPECT_EQ(Dir.Read("FDB/HDR/FDB5.HDR").size(), 194u);
  EXPECT_EQ(Dir.Read("FDB/IDX/FDB5.IDX").size(), 41u);
  EXPECT_EQ(Dir.Read("FDB/TXT/fdb5.txt"), std::string("a long name.txt") + '\0' + "a long name.txt" + '\0')
      << "a missing file is made in the folder that is there";
  struct stat st;
  // This can hold only on a case-sensitive file system; elsewhere stat would find FDB under this
  // name.
  EXPECT_NE(stat(Dir.File("fdb").c_str(), &st), 0) << "no second folder";
}

TEST_F(FileAreaDatabaseTest, TwoWritersNeverShareAnOffset) {
  constexpr int kPerWriter = 40;
  Store("shared long name.txt", "s");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int bad = 0;
    for (int i = 0; i < kPerWriter; ++i) bad += AddFileEntry(Area, "shared long name.txt") != 0;
    // Ends the child without returning into the test runner. The exit status keeps only 8 bits,
    // enough for at most 40 failures.
    _exit(bad);
  }
  int bad = 0;
  for (int i = 0; i < kPerWriter; ++i) bad += AddFileEntry(Area, "shared long name.txt") != 0;
  int status = 0;
  // The files are read only after the child has ended, so both writers' entries are complete.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) + bad, 0);

  std::string hdr = Hdr(), idx = Idx(), txt = Txt();
  ASSERT_EQ(hdr.size(), size_t(2 * kPerWriter) * 194);
  ASSERT_EQ(idx.size(), size_t(2 * kPerWriter) * 41);
  std::set<uint32_t> offsets;
  for (size_t i = 0; i < size_t(2 * kPerWriter); ++i) {
    uint32_t at = Get32(hdr, i * 194 + 174);
    EXPECT_TRUE(offsets.insert(at).second) << "offset " << at << " used twice";
    // Stops before the pointer below could leave the text; an offset of -1 reads as 0xFFFFFFFF and
    // fails here too.
    ASSERT_LT(at, txt.size());
    EXPECT_STREQ(txt.c_str() + at, "shared long name.txt");
  }
  // 80 entries leave 81 names of 21 bytes, 1701 in all, because the first entry into the empty
  // text file writes its name twice.
  EXPECT_EQ(txt.size(), size_t(2 * kPerWriter + 1) * 21);
}

}  // namespace
