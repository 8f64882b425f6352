// The retrying layer, the shared layer with its region locks between
// processes, the file-error report as a process, and the existence tests.
#include "runtime/FileLayers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "runtime/Config.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

constexpr auto kCreate = CreateIfMissing::Yes;
constexpr auto kNoCreate = CreateIfMissing::No;
constexpr auto kFatal = FatalOnError::Yes;
constexpr auto kNotFatal = FatalOnError::No;

// config.ra and config.qor of a system whose log is `logName`, short layout.
void WriteConfiguration(const TempDir& dir, const std::string& logName) {
  std::string ra(6331, '\0');
  ra[1547] = 1;  // LogStyle: short layout
  std::string qor(8947, '\0');
  // The name is stored with its length in front: for "system.log", byte 2 holds 10 and bytes 3 to
  // 12 the text.
  qor[2] = char(logName.size());
  std::memcpy(&qor[3], logName.data(), logName.size());
  dir.Write("config.ra", ra);
  dir.Write("config.qor", qor);
}

}  // namespace

TEST(RetryingLayer, BlankNamesGiveTwoWithoutAReport) {
  for (const std::string& name : {std::string(), std::string("   "), std::string(" \t\r\n "), std::string("\x01\x1F", 2)}) {
    // A fatal report would end the whole test program, so the call runs in a child. That report
    // ends with 0, which 77 cannot be confused with.
    int code = RunInChild([&] {
      // The call starts with a live object, so finding none afterwards proves that OpenFile
      // released it.
      std::unique_ptr<tFile> f = std::make_unique<tFile>();
      int e = OpenFile(f, name, 1, kModeReadWriteShared, kCreate, kFatal);
      return e == 2 && !f ? 77 : 1;
    });
    EXPECT_EQ(code, 77) << "name of " << name.size() << " blanks";
  }
}

TEST(RetryingLayer, OpenFileCases) {
  TempDir dir;
  dir.Write("users.bbs", "existing");
  const struct {
    const char* what;
    std::string name;
    CreateIfMissing create;
    int want;
    const char* contentAfter;  // nullptr: no file afterwards
  } rows[] = {
      {"missing, no create", "none.bbs", kNoCreate, 2, nullptr},
      {"missing, create", "made.bbs", kCreate, 0, ""},
      {"existing, create keeps it", "users.bbs", kCreate, 0, "existing"},
      {"existing in another case", "USERS.BBS", kNoCreate, 0, nullptr},
      {"missing directory, create", "nodir/x.bbs", kCreate, 3, nullptr},
      {"missing directory", "nodir/x.bbs", kNoCreate, 3, nullptr},
  };
  // The rows share one directory and run in order. The row for the existing file shows that an
  // open is tried first: a create would have emptied it.
  for (const auto& row : rows) {
    std::unique_ptr<tFile> f;
    int got = OpenFile(f, dir.File(row.name), 1, kModeReadWriteShared, row.create, kNotFatal);
    EXPECT_EQ(got, row.want) << row.what << ": got " << got << ", want " << row.want;
    ASSERT_TRUE(f) << row.what << ": the object exists after any non-blank open";
    EXPECT_EQ(f->IsOpen, got == 0) << row.what;
    // This runs after failed opens as well; closing a file that never opened must not lead to the
    // fatal report, which would end the test program.
    CloseFile(f);
    EXPECT_FALSE(f) << row.what << ": CloseFile releases the object";
    // A null content skips the check, as for USERS.BBS, whose file is on disk under its lower-case
    // name.
    if (row.contentAfter) {
      EXPECT_EQ(dir.Read(row.name), row.contentAfter) << row.what;
    }
  }
  std::unique_ptr<tFile> unnamed = std::make_unique<tFile>();
  CloseFile(unnamed);
  EXPECT_TRUE(unnamed) << "an object without a name is left alone";
}

TEST(RetryingLayer, ReadAndSeekRecords) {
  TempDir dir;
  dir.Write("akas.bbs", "AAAABBBBCC");
  std::unique_ptr<tFile> f;
  ASSERT_EQ(OpenFile(f, dir.File("akas.bbs"), 4, kModeReadShared, kNoCreate, kNotFatal), 0);
  char buf[8];
  std::memset(buf, '.', sizeof buf);
  // With records of 4 bytes this moves to byte 4. The two records asked for next would be 8 bytes,
  // but only 6 remain, so the last two dots survive.
  SeekRecord(*f, 1);
  ReadRecords(*f, buf, 2);
  EXPECT_EQ(std::string(buf, 8), "BBBBCC..") << "one whole record, then the short rest";
  EXPECT_EQ(f->Error, 0) << "the layer reads its error itself";
  std::memset(buf, '.', sizeof buf);
  ReadRecords(*f, buf, 1);
  EXPECT_EQ(std::string(buf, 8), "........") << "past the end nothing changes";
  // The failed read did set an error; the layer has already taken it out through IOResult.
  EXPECT_EQ(f->Error, 0);
  CloseFile(f);
}

TEST(RetryingLayer, FatalOpenReportsAndEndsWithZero) {
  TempDir dir;
  WriteConfiguration(dir, "system.log");
  const std::string missing = dir.File("nodir/messages.ra");
  std::string out;
  // The report ends its process, so it needs a child. The expected 0 stands apart from 90, a
  // failed setup, and 91, an open that returned.
  int code = RunInChildCapturingStdout(
      [&] {
        // The log has a relative name, so the child must stand in the test's directory for
        // system.log to appear where it is read below.
        if (chdir(dir.Path().c_str()) != 0 || !AllocateConfiguration()) return 90;
        LoadConfiguration();
        BuildFileNameTable();
        std::unique_ptr<tFile> f;
        OpenFile(f, missing, 1, kModeReadShared, kCreate, kFatal);
        return 91;  // not reached
      },
      out);
  EXPECT_EQ(code, 0);
  // The source writes the mark as byte 0xFE, and it arrives as E2 96 A0, the UTF-8 form of a black
  // square. Error 3 shows that creating the file failed too, since its directory is missing.
  EXPECT_EQ(out, "\n\xE2\x96\xA0 Error #3 occured while accessing " + missing + "\n\xE2\x96\xA0 Unable to open file.\n");

  std::string log = dir.Read("system.log");
  // Four whole lines are wanted: the one that starts a new log and the three of FileErrorAbort.
  // The path is data inside a pattern, so each special character in it gets a backslash, "a.b"
  // becoming "a\.b"; otherwise its dots would match anything.
  std::regex want("> \\d\\d:\\d\\d:\\d\\d  QorBBS/OS2 v0\\.10\\.rc1 system log created\\.\r\n"
                  "! \\d\\d:\\d\\d:\\d\\d  Unable to open file\\. \"" +
                  std::regex_replace(missing, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                  "\"\r\n"
                  "! \\d\\d:\\d\\d:\\d\\d  Last error: Path not found\r\n"
                  "! \\d\\d:\\d\\d:\\d\\d  Terminated QorBBS/OS2\r\n");
  EXPECT_TRUE(std::regex_match(log, want)) << "log was:\n" << log;
}

TEST(SharedLayer, OpenReadWriteAndErrors) {
  TempDir dir;
  dir.Write("base.jdt", "0123456789");
  tFile f;
  f.Assign(dir.File("base.jdt"));
  // Ten bytes in records of 2 make five records, so reads of 3 give 3, then 2, then nothing with
  // error 100.
  ASSERT_TRUE(SharedOpen(f, 2));
  int32_t numRead = -1;
  char buf[8];
  EXPECT_TRUE(SharedRead(f, buf, 3, numRead));
  EXPECT_EQ(numRead, 3);
  EXPECT_TRUE(SharedRead(f, buf, 3, numRead));
  EXPECT_EQ(numRead, 2);
  EXPECT_FALSE(SharedRead(f, buf, 1, numRead));
  EXPECT_EQ(numRead, 0);
  EXPECT_EQ(GetFileError(&f), 100);
  // The reads left the position at the end, so this one record of 2 bytes is appended.
  EXPECT_TRUE(SharedWrite(f, "ab", 1));
  CloseShared(f);
  EXPECT_EQ(dir.Read("base.jdt"), "0123456789ab");
  EXPECT_EQ(GetFileError(nullptr), 0);

  tFile missing;
  missing.Assign(dir.File("none.jdt"));
  EXPECT_FALSE(SharedOpen(missing, 1));
  EXPECT_EQ(GetFileError(&missing), 2);
  tFile unnamed;
  EXPECT_FALSE(SharedOpen(unnamed, 1)) << "nothing opened is no success";
  // The open itself reports no error for an object without a name; SharedOpen sets this code so
  // that the failure can be seen.
  EXPECT_EQ(GetFileError(&unnamed), 2);
}

TEST(SharedLayer, RegionLockWaitsForAnotherProcess) {
  TempDir dir;
  dir.Write("base.jhr", std::string(64, 'h'));
  const std::string path = dir.File("base.jhr");
  // The child takes byte 0 and notifies the parent only then, so the parent's first attempt is
  // sure to meet a held lock. Its exit code is the result of the unlock, checked through Wait.
  ChildProcess holder([&](ChildProcess& self) {
    tFile f;
    f.Assign(path);
    if (!SharedOpen(f, 1) || LockRegion(f, 0, 1) != 0) return 99;
    self.Notify();
    self.AwaitNotice();  // hold until the parent has been refused
    self.AwaitNotice();  // the parent waits again: let go soon
    usleep(150 * 1000);
    return UnlockRegion(f, 0, 1);
  });
  ASSERT_TRUE(holder.AwaitNotice());

  tFile f;
  f.Assign(path);
  ASSERT_TRUE(SharedOpen(f, 1));
  EXPECT_EQ(LockRegion(f, 0, 1, LockRetry{3, 20}), 33) << "held for all attempts";
  // Bytes 1 to 8 border on the held byte without touching it, which proves that the lock covers
  // just its range.
  EXPECT_EQ(LockRegion(f, 1, 8), 0) << "the next bytes are free";
  EXPECT_EQ(UnlockRegion(f, 1, 8), 0);
  holder.Notify();
  // Both notices are sent before the parent waits, because it cannot send one while blocked in
  // LockRegion. The child passes its two waits and lets go after 150 ms, well within the 100
  // attempts of 100 ms that follow.
  holder.Notify();
  EXPECT_EQ(LockRegion(f, 0, 1, LockRetry{100, 100}), 0) << "freed during the wait";
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(UnlockRegion(f, 0, 1), 0);
  CloseShared(f);
  // Code 6 is no lock violation, so it comes back at once instead of after 20 attempts.
  EXPECT_EQ(LockRegion(f, 0, 1), 6) << "a closed file";
}

TEST(ExistenceTests, FilesDirectoriesAndSizes) {
  TempDir dir;
  dir.Write("Config.RA", "12345");
  dir.Write(".hidden", "1");
  ASSERT_EQ(mkdir(dir.File("msgbase").c_str(), 0777), 0);
  // The directory shows how the tests differ: "msgbase" is no file to FileExist but is an entry to
  // the other two, while "msgbase/" is the reverse. The size -1 means not found, so an empty file
  // stays distinct from a missing one.
  const struct {
    std::string name;
    bool exist, any;
    int64_t size;
  } rows[] = {
      {"Config.RA", true, true, 5},   {"config.ra", true, true, 5},  {"CONFIG.*", true, true, 5},
      {".hidden", true, true, 1},     {"msgbase", false, true, 0},   {"msgbase/", true, false, -1},
      {"MSGBASE/", true, false, -1},  {"Config.RA/", false, false, -1}, {"none", false, false, -1},
      {"nodir/x", false, false, -1},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FileExist(dir.File(r.name)), r.exist) << "FileExist " << r.name;
    EXPECT_EQ(FileExistsAny(dir.File(r.name)), r.any) << "FileExistsAny " << r.name;
    EXPECT_EQ(FileSizeByName(dir.File(r.name)), r.size) << "FileSizeByName " << r.name;
  }
  // The lone separator must not be stripped, or an empty name would be tested.
  EXPECT_TRUE(FileExist("/")) << "the root";
  char real[4096];
  // realpath resolves links, so the current directory is expected as a full path without any.
  ASSERT_TRUE(realpath(".", real));
  EXPECT_EQ(GetCurrentDir(), real);
}
