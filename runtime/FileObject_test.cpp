// The file object: record-sized I/O, the 100/101 error rules, line reads and
// writes, names and times.
#include "runtime/FileObject.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TempDir.h"

namespace {

// The result of Open is dropped, so a test that depends on it checks IsOpen itself. The object is
// handed out by pointer because tFile cannot be copied.
std::unique_ptr<tFile> OpenOn(const TempDir& dir, const std::string& name, int32_t recSize = 1) {
  auto f = std::make_unique<tFile>();
  f->Assign(dir.File(name));
  f->Open(recSize);
  return f;
}

}  // namespace

TEST(FileObject, StartsEmptyWithTheDefaults) {
  tFile f;
  EXPECT_EQ(f.FileMode, 66u);
  EXPECT_EQ(f.RecordSize, 1);
  EXPECT_FALSE(f.IsOpen);
  EXPECT_EQ(f.Error, 0);
  EXPECT_EQ(f.Handle(), -1);
  EXPECT_FALSE(f.Open(16)) << "no name";
  EXPECT_EQ(f.RecordSize, 16);
  EXPECT_EQ(f.Error, 0) << "an open without a name does nothing else";
}

// Each row is read line by line, then once more to reach the end. In the long row the first read
// fills all 255 bytes without finding a line end and keeps them; the second starts at byte 255 and
// finds the LF after 45 letters and a CR.
TEST(FileObject, ReadLineSplitsOnEveryLineEnd) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // then an empty string at the end of the file
  } rows[] = {
      {"CR LF, LF, none", "a\r\nb\nc", {"a", "b", "c"}},
      {"CR alone", "x\ry\r", {"x", "y"}},
      {"LF then CR is two line ends", "p\n\rq", {"p", "", "q"}},
      {"empty lines", "\r\n\r\nz\r\n", {"", "", "z"}},
      {"long line in 255-byte pieces", std::string(300, 'L') + "\r\nnext\r\n",
       {std::string(255, 'L'), std::string(45, 'L'), "next"}},
  };
  for (const auto& row : rows) {
    TempDir dir;
    dir.Write("text.txt", row.bytes);
    auto f = OpenOn(dir, "text.txt");
    ASSERT_TRUE(f->IsOpen);
    for (const std::string& want : row.lines) {
      std::string got;
      f->ReadLine(got);
      EXPECT_EQ(got, want) << row.what << ": got \"" << got << "\", want \"" << want << "\"";
      // IOResult also clears Error, so a failure in one read cannot show up as the result of a
      // later one.
      EXPECT_EQ(f->IOResult(), 0) << row.what;
    }
    std::string end = "not cleared";
    f->ReadLine(end);
    EXPECT_EQ(end, "") << row.what;
    EXPECT_EQ(f->IOResult(), 100) << row.what;
  }
}

// Ten bytes hold two 4-byte records and a half. The first read asks for 12 bytes, gets all 10 and
// reports 2 records without an error; the second gets nothing and records 100.
TEST(FileObject, BlockReadAtTheEndSetsHundredOnce) {
  TempDir dir;
  dir.Write("rec.dat", std::string(10, 'r'));
  auto f = OpenOn(dir, "rec.dat", 4);
  char buf[16];
  EXPECT_EQ(f->BlockRead(buf, 3), 2) << "whole records only";
  EXPECT_EQ(f->Error, 0);
  EXPECT_EQ(f->BlockRead(buf, 1), 0);
  EXPECT_EQ(f->IOResult(), 100);
  EXPECT_EQ(f->IOResult(), 0);
  EXPECT_EQ(f->BlockRead(buf, 0), 0);
  EXPECT_EQ(f->Error, 0) << "a read of nothing asked for is no error";

  f->SetError(7);
  EXPECT_EQ(f->BlockRead(buf, 1), 0);
  EXPECT_EQ(f->IOResult(), 7) << "an earlier error is kept";
}

// Record 2 starts at byte 8 of 14, so three records are asked for but only 6 bytes remain, which
// make one whole record.
TEST(FileObject, BlockReadAtLeavesThePositionAndEndsLikeBlockRead) {
  TempDir dir;
  dir.Write("rec.dat", "aaaabbbbccccdd");
  auto f = OpenOn(dir, "rec.dat", 4);
  // A position other than 0 and other than the record read below lets the later BlockRead prove
  // that it was left alone.
  f->Seek(1);
  char buf[16] = {};
  EXPECT_EQ(f->BlockReadAt(2, buf, 3), 1) << "whole records only, from record 2";
  EXPECT_EQ(std::string(buf, 4), "cccc");
  EXPECT_EQ(f->FilePos(), 1) << "the position is not moved";
  EXPECT_EQ(f->BlockRead(buf, 1), 1);
  EXPECT_EQ(std::string(buf, 4), "bbbb");
  EXPECT_EQ(f->Error, 0);
  EXPECT_EQ(f->BlockReadAt(9, buf, 1), 0) << "beyond the end";
  EXPECT_EQ(f->IOResult(), 100);
}

// The file opens without trouble because its mode allows reading; the write then transfers 0 of 3
// bytes, which is what sets 101.
TEST(FileObject, ShortWriteSetsHundredAndOne) {
  TempDir dir;
  dir.Write("ro.dat", "abc");
  tFile f;
  f.Assign(dir.File("ro.dat"));
  f.FileMode = 64;  // read-only
  ASSERT_TRUE(f.Open(1));
  EXPECT_EQ(f.BlockWrite("xyz", 3), 0);
  EXPECT_EQ(f.IOResult(), 101);
  EXPECT_EQ(dir.Read("ro.dat"), "abc");
}

TEST(FileObject, PositionsAndSizesInRecords) {
  TempDir dir;
  dir.Write("rec.dat", std::string(100, 'r'));
  auto f = OpenOn(dir, "rec.dat", 10);
  f->Seek(3);
  EXPECT_EQ(f->FilePos(), 3);
  EXPECT_EQ(f->FileSize(), 10);
  EXPECT_EQ(f->FilePos(), 3) << "FileSize keeps the position";
  EXPECT_FALSE(f->EndOfFile());
  f->Seek(-5);
  EXPECT_EQ(f->FilePos(), 0) << "negative record numbers count as 0";
  f->Seek(10);
  EXPECT_TRUE(f->EndOfFile());
  EXPECT_EQ(f->Error, 0) << "Seek records no error";
  // With no record size there is nothing to divide by, so both queries answer 0 before they reach
  // the descriptor.
  f->RecordSize = 0;
  EXPECT_EQ(f->FileSize(), 0);
  EXPECT_EQ(f->FilePos(), 0);
}

// The 255-byte limit covers text and line end together. A length of 253 fits with CR LF, 254
// leaves room for the CR alone, and 300 is cut to 255 letters with no line end.
TEST(FileObject, WriteLineAppendsAndCutsAt255Bytes) {
  const struct {
    size_t length;
    std::string ending;
  } rows[] = {{0, "\r\n"}, {253, "\r\n"}, {254, "\r"}, {255, ""}, {300, ""}};
  for (auto row : rows) {
    TempDir dir;
    dir.Write("log.txt", "head\r\n");
    auto f = OpenOn(dir, "log.txt");
    // Moves away from the end on purpose: the line must still land after "head", since WriteLine
    // appends whatever the position is.
    f->Seek(0);
    f->WriteLine(std::string(row.length, 'w'));
    EXPECT_EQ(f->Error, 0);
    std::string want = "head\r\n" + std::string(std::min<size_t>(row.length, 255), 'w') + row.ending;
    EXPECT_EQ(dir.Read("log.txt"), want) << "line of " << row.length << ": got " << dir.Read("log.txt").size()
                                         << " bytes, want " << want.size();
  }
}

TEST(FileObject, WriteTextWritesAtThePosition) {
  TempDir dir;
  dir.Write("t.txt", "abcdef");
  auto f = OpenOn(dir, "t.txt");
  f->Seek(2);
  f->WriteText("XY");
  EXPECT_EQ(dir.Read("t.txt"), "abXYef");
}

TEST(FileObject, OpenCreateEraseRename) {
  TempDir dir;
  tFile f;
  f.Assign(dir.File("new.dat"));
  EXPECT_FALSE(f.Open(1));
  EXPECT_EQ(f.IOResult(), 2);
  EXPECT_FALSE(f.IsOpen);
  EXPECT_TRUE(f.OpenOrCreate(1));
  EXPECT_TRUE(f.IsOpen);
  EXPECT_GE(f.Handle(), 0);
  f.BlockWrite("12345", 5);
  // Create closes the handle this object still holds before it opens again with truncation, so the
  // five bytes just written are gone.
  EXPECT_TRUE(f.Create(1)) << "replaces the open file";
  EXPECT_EQ(f.FileSize(), 0);
  EXPECT_TRUE(f.Close());
  EXPECT_TRUE(f.Close()) << "always true";
  EXPECT_EQ(f.Handle(), -1);

  tFile second;
  second.Assign(dir.File("new.dat"));
  EXPECT_FALSE(second.CreateNew(1)) << "exists already";
  EXPECT_EQ(second.IOResult(), 5);
  second.Assign(dir.File("fresh.dat"));
  EXPECT_TRUE(second.CreateNew(1));
  second.Close();

  dir.Write("taken.dat", "keep");
  EXPECT_FALSE(f.Rename(dir.File("taken.dat"))) << "an existing target is refused";
  EXPECT_EQ(f.FileName, dir.File("taken.dat")) << "the name changes in any case";
  EXPECT_EQ(dir.Read("taken.dat"), "keep");
  // The refused rename left the object named after taken.dat, so the real file has to be assigned
  // again before the next attempt.
  f.Assign(dir.File("new.dat"));
  EXPECT_TRUE(f.Rename(dir.File("moved.dat")));
  EXPECT_TRUE(f.Erase());
  EXPECT_FALSE(f.Erase()) << "gone already";
}

TEST(FileObject, FileTimeIsPackedAndSurvivesClose) {
  TempDir dir;
  dir.Write("t.dat", "x");
  auto f = OpenOn(dir, "t.dat");
  // The high half 0x2C65 holds year 22 after 1980, month 3 and day 5; the low half 0x7050 holds
  // hour 14, minute 2 and 16 two-second steps. An even second is needed for an exact round trip.
  f->SetFileTime(0x2C657050);  // 5 March 2002 14:02:32, local time
  EXPECT_EQ(f->GetFileTime(), 0x2C657050u);
  f->Flush();
  f->Close();
  EXPECT_EQ(f->GetFileTime(), 0x2C657050u) << "read by name once closed";
}
