// Whole-file operations: block I/O at offsets, extension, names, directory
// paths, erasure by mask, copies, moves across file systems, sizes, dates
// and temporary directories.
#include "runtime/FileUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <system_error>

#include "platform/ErrorCodes.h"
#include "platform/OpenMode.h"
#include "runtime/Dates.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Uses lstat so that a symbolic link counts as present in its own right, even when its target is
// gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Follows links, unlike Exists, so a link to a directory also counts as one.
bool IsDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets access and write time alike, in whole seconds. A failed assertion leaves only this helper;
// the calling test runs on.
void SetMTime(const std::string& path, time_t t) {
  timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// A file that cannot be examined yields 0, because the structure starts out zeroed.
time_t MTime(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtim.tv_sec;
}

// Rows cover a full read, a short read, and reads at and beyond the end. Four bytes at offset 6 of
// ten arrive whole, eight from there give four and still succeed, while offset 10 or 99 yields
// nothing and so the read-nothing code. A missing file is caught by the existence check before any
// open.
TEST(FileUtil, ReadBlockAtTable) {
  TempDir dir;
  dir.Write("data", "0123456789");
  dir.Write("empty", "");
  dir.Write("readonly", "abc");
  // ReadBlockAt opens for reading only, so a file without write permission must still be readable.
  chmod(dir.File("readonly").c_str(), 0444);
  mkdir(dir.File("sub").c_str(), 0755);
  struct Row {
    std::string name;
    int32_t count;
    int64_t offset;
    int want;
    std::string bytes;  // what lands in the buffer (rest stays '#')
  } rows[] = {
      {"data", 4, 0, 0, "0123"},
      {"data", 4, 6, 0, "6789"},
      {"data", 8, 6, 0, "6789"},  // fewer bytes is no error
      {"data", 4, 10, kErrReadNothing, ""},
      {"data", 4, 99, kErrReadNothing, ""},
      {"empty", 4, 0, kErrReadNothing, ""},
      {"data", 0, 0, 0, ""},
      {"readonly", 3, 0, 0, "abc"},
      {"missing", 4, 0, kErrMissingBlockFile, ""},
      {"nodir/missing", 4, 0, kErrMissingBlockFile, ""},
  };
  for (const Row& r : rows) {
    // Eight bytes is the largest count in the table; the filler shows whether a short or failed
    // read touched bytes it did not deliver.
    std::string buf(8, '#');
    int got = ReadBlockAt(dir.File(r.name), buf.data(), r.count, r.offset);
    EXPECT_EQ(got, r.want) << r.name << " @" << r.offset << ": got " << got << ", want " << r.want;
    std::string want = r.bytes + std::string(8 - r.bytes.size(), '#');
    EXPECT_EQ(buf, want) << r.name << " @" << r.offset;
  }
  std::string buf(3, '#');
  EXPECT_EQ(ReadBlock(dir.File("data"), buf.data(), 3), 0);
  EXPECT_EQ(buf, "012");
}

// Follows one file through creation, a patch inside it and a write beyond its end. With 4 bytes
// present, a write at offset 6 leaves bytes 4 and 5 as zeros and makes the file 8 bytes long.
TEST(FileUtil, WriteBlockAtCreatesAndPatches) {
  TempDir dir;
  std::string name = dir.File("block");
  EXPECT_EQ(WriteBlock(name, "abcd", 4), 0);
  EXPECT_EQ(dir.Read("block"), "abcd");
  EXPECT_EQ(WriteBlockAt(name, "XY", 2, 1), 0);
  EXPECT_EQ(dir.Read("block"), "aXYd");
  EXPECT_EQ(WriteBlockAt(name, "ZZ", 2, 6), 0);
  // The length is passed explicitly because the text holds zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(dir.Read("block"), std::string("aXYd\0\0ZZ", 8));
  EXPECT_EQ(WriteBlockAt(name, "", 0, 0), 0);
  EXPECT_EQ(dir.Read("block").size(), 8u) << "a write of nothing changes nothing";
  std::string fresh = dir.File("fresh");
  EXPECT_EQ(WriteBlockAt(fresh, "Q", 1, 3), 0);
  EXPECT_EQ(dir.Read("fresh"), std::string("\0\0\0Q", 4));
  // The file does not exist, so the call goes to Create, which cannot make it without its
  // directory; the error is that of Create.
  EXPECT_EQ(WriteBlock(dir.File("nodir/file"), "x", 1), kErrPathNotFound);
}

TEST(FileUtil, BlockWrittenByOneProcessIsReadByAnother) {
  TempDir dir;
  std::string name = dir.File("shared.dat");
  int rc = RunInChild([&] { return WriteBlockAt(name, "hello", 5, 2); });
  ASSERT_EQ(rc, 0);
  char buf[7] = {};
  ASSERT_EQ(ReadBlock(name, buf, 7), 0);
  EXPECT_EQ(std::string(buf, 7), std::string("\0\0hello", 7));
}

// The two processes take turns: the child opens the file exclusively and gives notice, the parent
// tries to read and write, then gives notice so that the child may end and let go of the file.
TEST(FileUtil, ReadOfFileHeldExclusivelyElsewhereIsRefused) {
  TempDir dir;
  std::string name = dir.File("spool");
  dir.Write("spool", "secret");
  ChildProcess child([&](ChildProcess& self) {
    tFile F;
    F.FileMode = kModeExclusiveReadWrite;
    F.Assign(name);
    if (!F.Open(1)) return 1;
    self.Notify();
    self.AwaitNotice();
    return 0;
  });
  // Without this wait the parent could read before the child holds the file, and the refusal
  // expected below would not come.
  ASSERT_TRUE(child.AwaitNotice());
  char buf[6] = {};
  EXPECT_EQ(ReadBlock(name, buf, 6), kErrSharingViolation);
  EXPECT_EQ(WriteBlock(name, "x", 1), kErrSharingViolation);
  EXPECT_EQ(dir.Read("spool"), "secret");
  child.Notify();
  // The child must have ended before the last read, since its exclusive hold lasts until its file
  // object is destroyed.
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(ReadBlock(name, buf, 6), 0);
}

// Sizes sit around the 8000-byte chunk. For 8001 the loop writes one chunk and the remainder is 1
// byte; for 20000 it writes two and leaves 4000; "abc" grown to 16003 goes from 3 to 8003 and then
// takes a remainder of exactly 8000.
TEST(FileUtil, ExtendFile) {
  TempDir dir;
  struct Row {
    std::string start;  // "" = no file
    int64_t size;
    size_t wantSize;
  } rows[] = {
      {"", 0, 0},      {"", 5, 5},         {"", 8000, 8000}, {"", 8001, 8001},
      {"", 20000, 20000}, {"abc", 2, 3},   {"abc", 3, 3},    {"abc", 16003, 16003},
  };
  int n = 0;
  for (const Row& r : rows) {
    std::string file = "ext" + std::to_string(n++);
    if (!r.start.empty()) dir.Write(file, r.start);
    EXPECT_EQ(ExtendFile(dir.File(file), r.size), 0) << file;
    std::string got = dir.Read(file);
    EXPECT_EQ(got.size(), r.wantSize) << file << ": got " << got.size() << ", want " << r.wantSize;
    // The smaller of the two sizes is subtracted so that the unsigned difference cannot wrap below
    // zero.
    std::string want = r.start + std::string(r.wantSize - std::min(r.wantSize, r.start.size()), '\0');
    EXPECT_EQ(got, want) << file;
  }
  EXPECT_EQ(ExtendFile(dir.File("nodir/x"), 10), kErrPathNotFound);
  dir.Write("neg", "ab");
  // The size is raised to 0 before the chunk length is subtracted from it; with the lowest 64-bit
  // value that subtraction would overflow.
  EXPECT_EQ(ExtendFile(dir.File("neg"), INT64_MIN), 0);
  EXPECT_EQ(dir.Read("neg"), "ab");
}

TEST(FileUtil, RandomFileNameShape) {
  TempDir dir;
  std::set<std::string> seen;
  // Both spellings of the directory must give exactly one separator, so the leaf starts at the
  // same index in either case.
  for (const std::string& base : {dir.Path(), dir.Path() + "/"}) {
    for (int i = 0; i < 200; ++i) {
      std::string name = RandomFileName(base);
      ASSERT_EQ(name.substr(0, dir.Path().size() + 1), dir.Path() + "/") << name;
      std::string leaf = name.substr(dir.Path().size() + 1);
      ASSERT_EQ(leaf.size(), 12u) << leaf;
      for (size_t k = 0; k < leaf.size(); ++k) {
        // The twelve characters are eight random ones, the dot at index 8 and three more random
        // ones.
        if (k == 8) {
          ASSERT_EQ(leaf[k], '.') << leaf;
        } else {
          ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(leaf[k]))) << leaf;
        }
      }
      seen.insert(leaf);
    }
  }
  // Both bases together ask for 400 names; the bound leaves room for a few chance repeats but not
  // for a generator that is seeded anew on each call.
  EXPECT_GT(seen.size(), 390u) << "names asked for in quick succession must differ";
  EXPECT_EQ(RandomFileName("").substr(0, 1), "/");
}

// Each prefix that ends before a separator is created in turn, and failures on the way are ignored
// because existing parts fail too. Only the check at the end decides the result, which is how a
// plain file in the path gives false.
TEST(FileUtil, MakeDirectoryPath) {
  TempDir dir;
  std::string deep = dir.File("a/b/c/d");
  EXPECT_TRUE(MakeDirectoryPath(deep));
  EXPECT_TRUE(IsDir(deep));
  EXPECT_TRUE(MakeDirectoryPath(deep + "/")) << "an existing path is fine";
  EXPECT_TRUE(MakeDirectoryPath(dir.File("a/b/e/")));
  EXPECT_TRUE(IsDir(dir.File("a/b/e")));
  dir.Write("plain", "x");
  EXPECT_FALSE(MakeDirectoryPath(dir.File("plain/sub"))) << "a file in the way";
  EXPECT_EQ(dir.Read("plain"), "x");
}

// The names test the edges of the mask: upper case, a leading dot, another extension, a name with
// no dot, and a directory that matches but is left out by its attribute.
TEST(FileUtil, EraseFilesByMask) {
  TempDir dir;
  mkdir(dir.File("work").c_str(), 0755);
  mkdir(dir.File("work/keepdir.tmp").c_str(), 0755);
  for (const char* f : {"work/a.tmp", "work/B.TMP", "work/.hidden.tmp", "work/c.txt", "work/tmp"})
    dir.Write(f, "x");
  dir.Write("outside.tmp", "x");
  EraseFiles(dir.File("work/*.tmp"), RemoveDir::No);
  EXPECT_FALSE(Exists(dir.File("work/a.tmp")));
  EXPECT_FALSE(Exists(dir.File("work/B.TMP"))) << "masks match without regard to case";
  EXPECT_FALSE(Exists(dir.File("work/.hidden.tmp")));
  EXPECT_TRUE(Exists(dir.File("work/c.txt")));
  EXPECT_TRUE(Exists(dir.File("work/tmp")));
  EXPECT_TRUE(IsDir(dir.File("work/keepdir.tmp"))) << "directories are not erased";
  EXPECT_TRUE(Exists(dir.File("outside.tmp")));

  // A directory that still holds something stays.
  EraseFiles(dir.File("work/*.txt"), RemoveDir::Yes);
  // The matching file is erased although the removal of the directory then fails, because
  // keepdir.tmp and tmp are still in it.
  EXPECT_FALSE(Exists(dir.File("work/c.txt")));
  EXPECT_TRUE(IsDir(dir.File("work")));

  rmdir(dir.File("work/keepdir.tmp").c_str());
  // The file named tmp is the last entry, so the directory can only go if "*.*" also matches a
  // name without a dot, as it does under DOS.
  EraseFiles(dir.File("work/*.*"), RemoveDir::Yes);
  EXPECT_FALSE(Exists(dir.File("work")));
  EXPECT_TRUE(Exists(dir.File("outside.tmp")));
}

// Erasing works on the directory entry, so the link goes and the file behind it stays. With the
// link gone the directory is empty and can be removed as well.
TEST(FileUtil, EraseFilesRemovesLinksNotTheirTargets) {
  TempDir dir;
  mkdir(dir.File("work").c_str(), 0755);
  dir.Write("precious", "keep me");
  ASSERT_EQ(symlink(dir.File("precious").c_str(), dir.File("work/link").c_str()), 0);
  EraseFiles(dir.File("work/*"), RemoveDir::Yes);
  EXPECT_FALSE(Exists(dir.File("work")));
  EXPECT_EQ(dir.Read("precious"), "keep me");
}

TEST(FileUtil, EraseFile) {
  TempDir dir;
  dir.Write("f", "x");
  EXPECT_TRUE(EraseFile(dir.File("f")));
  EXPECT_FALSE(Exists(dir.File("f")));
  EXPECT_FALSE(EraseFile(dir.File("f")));
  mkdir(dir.File("d").c_str(), 0755);
  EXPECT_FALSE(EraseFile(dir.File("d")));
  EXPECT_TRUE(IsDir(dir.File("d")));
}

// The block sizes cover single bytes, many blocks with a short last one, and a block larger than
// the file. For 70000 bytes, 32768 gives two full blocks and one of 4464.
TEST(FileUtil, CopyFile) {
  TempDir dir;
  std::string big;
  // The letters repeat every 26 bytes, which does not divide 1024 or 32768, so neighbouring blocks
  // differ and a repeated or skipped one shows up.
  for (int i = 0; i < 70000; ++i) big += char('A' + i % 26);
  dir.Write("src", big);
  // A time far in the past tells a kept write time apart from the current one that a new copy
  // would otherwise get.
  SetMTime(dir.File("src"), 1000000000);
  for (int32_t block : {1, 1024, 32768, 100000}) {
    std::string dst = "dst" + std::to_string(block);
    ASSERT_TRUE(CopyFile(dir.File("src"), dir.File(dst), KeepTime::Yes, block)) << block;
    EXPECT_EQ(dir.Read(dst), big) << block;
    EXPECT_EQ(MTime(dir.File(dst)), 1000000000) << block;
  }
  dir.Write("old", "a much longer previous content");
  ASSERT_TRUE(CopyFile(dir.File("src"), dir.File("old"), KeepTime::No, 1024));
  EXPECT_EQ(dir.Read("old"), big) << "an existing target is replaced";
  EXPECT_NE(MTime(dir.File("old")), 1000000000);

  dir.Write("empty", "");
  EXPECT_TRUE(CopyFile(dir.File("empty"), dir.File("empty2"), KeepTime::Yes, 1024));
  EXPECT_EQ(dir.Read("empty2"), "");

  EXPECT_FALSE(CopyFile(dir.File("missing"), dir.File("x"), KeepTime::No, 1024));
  EXPECT_FALSE(Exists(dir.File("x")));
  EXPECT_FALSE(CopyFile(dir.File("src"), dir.File("nodir/x"), KeepTime::No, 1024));
  // A block size of 0 is turned down before anything is opened; a read of 0 bytes would look like
  // the end of the source and pass as a complete copy.
  EXPECT_FALSE(CopyFile(dir.File("src"), dir.File("y"), KeepTime::No, 0));
  // Onto itself, under any spelling, the source must survive.
  EXPECT_FALSE(CopyFile(dir.File("src"), dir.File("src"), KeepTime::No, 1024));
  // The second spelling differs as text, so it is only caught by comparing device and inode. That
  // check has to come before the target is created, which would empty the source.
  EXPECT_FALSE(CopyFile(dir.File("src"), dir.Path() + "/./src", KeepTime::No, 1024));
  EXPECT_EQ(dir.Read("src"), big);
  // A directory cannot be read as a file; no partial target remains.
  mkdir(dir.File("adir").c_str(), 0755);
  EXPECT_FALSE(CopyFile(dir.File("adir"), dir.File("z"), KeepTime::No, 1024));
  EXPECT_FALSE(Exists(dir.File("z")));
}

// The same object goes through a successful move, a refused one and moves with an empty name. It
// ends up closed each time, named after the new path on success and with its old name otherwise.
TEST(FileUtil, MoveFileOnOneFileSystem) {
  TempDir dir;
  dir.Write("a", "payload");
  tFile F;
  F.Assign(dir.File("a"));
  ASSERT_TRUE(F.Open(1));
  EXPECT_TRUE(MoveFile(&F, dir.File("b")));
  EXPECT_FALSE(F.IsOpen);
  EXPECT_EQ(F.FileName, dir.File("b"));
  EXPECT_FALSE(Exists(dir.File("a")));
  EXPECT_EQ(dir.Read("b"), "payload");

  dir.Write("c", "other");
  EXPECT_FALSE(MoveFile(&F, dir.File("c"))) << "an existing target is never replaced";
  EXPECT_EQ(F.FileName, dir.File("b"));
  EXPECT_EQ(dir.Read("c"), "other");
  EXPECT_EQ(dir.Read("b"), "payload");

  EXPECT_TRUE(MoveFile(nullptr, dir.File("d")));
  // An unnamed object or an empty target must not move the current directory.
  tFile unnamed;
  EXPECT_FALSE(MoveFile(&unnamed, dir.File("e")));
  EXPECT_FALSE(MoveFile(&F, ""));
  EXPECT_EQ(F.FileName, dir.File("b"));
  EXPECT_FALSE(Exists(dir.File("e")));

  // A relative new name is taken against the current directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  bool moved = MoveFile(&F, "rel");
  std::string name = F.FileName;
  // The working directory belongs to the whole process, so it is put back before the results are
  // checked; the name was copied first.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(moved);
  EXPECT_EQ(name, dir.Path() + "/rel");
  EXPECT_EQ(dir.Read("rel"), "payload");
}

// A directory on another file system than the test's TempDir, or empty.
std::string OtherFileSystemDir(const std::string& here) {
  // Comparing device numbers shows whether /dev/shm is really a separate file system; if not, a
  // move there would be a plain rename and the copy path would go untested.
  struct stat a {}, b {};
  if (stat(here.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return {};
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/dev/shm/qorfileutil.XXXXXX";
  const char* made = mkdtemp(tmpl);
  return made ? std::string(made) : std::string();
}

// A rename cannot cross file systems, so the move here copies the file and then erases the
// original.
TEST(FileUtil, MoveFileAcrossFileSystems) {
  TempDir dir;
  std::string other = OtherFileSystemDir(dir.Path());
  if (other.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  dir.Write("a", "across");
  SetMTime(dir.File("a"), 1200000000);
  tFile F;
  // The object holds the file exclusively, so the move succeeds only because MoveFile closes it
  // before CopyFile opens the source.
  F.FileMode = kModeExclusiveReadWrite;
  F.Assign(dir.File("a"));
  ASSERT_TRUE(F.Open(1));
  EXPECT_TRUE(MoveFile(&F, other + "/a"));
  EXPECT_EQ(F.FileName, other + "/a");
  EXPECT_FALSE(Exists(dir.File("a")));
  EXPECT_EQ(MTime(other + "/a"), 1200000000) << "the copy keeps the write time";

  // Back again onto an existing file: refused, nothing changes.
  dir.Write("busy", "stay");
  // CopyFile would replace an existing target, so the move looks for one beforehand and gives up
  // without copying.
  EXPECT_FALSE(MoveFile(&F, dir.File("busy")));
  EXPECT_EQ(F.FileName, other + "/a");
  EXPECT_EQ(dir.Read("busy"), "stay");
  EXPECT_TRUE(Exists(other + "/a"));

  // The plain variant names the variable after the target in any case.
  tFile V;
  V.Assign(other + "/a");
  // No exception is expected: nothing was copied, so there is no source left over that could not
  // be erased.
  MoveFileVar(V, dir.File("busy"));
  EXPECT_EQ(V.FileName, dir.File("busy"));
  EXPECT_TRUE(Exists(other + "/a"));
  V.Assign(other + "/a");
  MoveFileVar(V, dir.File("back"));
  EXPECT_EQ(dir.Read("back"), "across");
  EXPECT_FALSE(Exists(other + "/a"));
  // rmdir takes only an empty directory, which this one is after the last move back.
  rmdir(other.c_str());
}

TEST(FileUtil, MoveFileVarFaultsWhenSourceCannotBeErased) {
  // A file of /proc copies fine to another file system but can never be
  // erased, whoever runs the test.
  TempDir dir;
  tFile V;
  V.Assign("/proc/self/status");
  // The new name is assigned before the exception is thrown, and the finished copy is not taken
  // back, so both can be checked afterwards.
  EXPECT_THROW(MoveFileVar(V, dir.File("status")), std::system_error);
  EXPECT_EQ(V.FileName, dir.File("status"));
  EXPECT_TRUE(Exists(dir.File("status")));
  // The file-object form reports the copy as the move, like the system did.
  tFile F;
  F.Assign("/proc/self/status");
  // MoveFile learns of the failed erase too but ignores it: the copy exists, so it reports success
  // and takes the new name.
  EXPECT_TRUE(MoveFile(&F, dir.File("status2")));
  EXPECT_EQ(F.FileName, dir.File("status2"));
}

// Sizes are rounded down to whole records: 250 bytes make 2 records of 100. A record size of 0 and
// a file that cannot be opened both give 0.
TEST(FileUtil, FileSizeAndDate) {
  TempDir dir;
  dir.Write("rec", std::string(250, 'x'));
  struct Row {
    std::string name;
    int32_t recSize;
    int64_t want;
  } rows[] = {{"rec", 1, 250}, {"rec", 100, 2}, {"rec", 250, 1}, {"rec", 0, 0},
              {"missing", 1, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(FileSizeOf(dir.File(r.name), r.recSize), r.want) << r.name << "/" << r.recSize;

  EXPECT_EQ(FileDateOf(dir.File("missing")), 0x00219800u);
  EXPECT_EQ(PackedDateText(FileDateOf(dir.File("missing"))), "01-01-80");
  EXPECT_EQ(PackedTimeText(FileDateOf(dir.File("missing"))), "19:00:00");
  // 2001-09-09 01:46:40 UTC, shown in local time as the BBS does.
  SetMTime(dir.File("rec"), 1000000000);
  time_t t = 1000000000;
  std::tm tm{};
  localtime_r(&t, &tm);
  // Packs years since 1980 from bit 25, month from 21, day from 16, hour from 11, minute from 5
  // and two-second steps in the low five bits. The year 2001 becomes 21 and second 40 becomes 20.
  uint32_t want = (uint32_t(tm.tm_year + 1900 - 1980) << 25) | (uint32_t(tm.tm_mon + 1) << 21) |
                  (uint32_t(tm.tm_mday) << 16) | (uint32_t(tm.tm_hour) << 11) |
                  (uint32_t(tm.tm_min) << 5) | uint32_t(tm.tm_sec / 2);
  EXPECT_EQ(FileDateOf(dir.File("rec")), want);
}

TEST(FileUtil, MakeTempDirectory) {
  TempDir dir;
  std::string first = MakeTempDirectory(dir.Path(), 7);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(IsDir(first));
  std::string leaf = first.substr(dir.Path().size() + 1);
  // Eight digits for the time of day, a dot and the one-digit sequence number make ten characters.
  ASSERT_EQ(leaf.size(), 10u) << leaf;
  for (size_t k = 0; k < 8; ++k) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(leaf[k]))) << leaf;
  EXPECT_EQ(leaf.substr(8), ".7");
  std::string second = MakeTempDirectory(dir.Path() + "/", 8);
  ASSERT_GT(second.size(), dir.Path().size() + 1);
  // A digit right after the first separator proves that a directory given with a trailing slash
  // does not get a second one.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(second[dir.Path().size() + 1]))) << second;

  std::set<std::string> made;
  for (int i = 0; i < 50; ++i) {
    // The sequence number stays the same, so calls within one hundredth of a second ask for the
    // same name. The later ones must return an empty name, which is skipped, and never the
    // directory already made.
    std::string p = MakeTempDirectory(dir.Path(), 999);
    if (!p.empty()) {
      EXPECT_TRUE(made.insert(p).second) << "same directory handed out twice: " << p;
    }
  }
  EXPECT_FALSE(made.empty());
  // Only the last level is created, so a missing parent makes the call fail.
  EXPECT_EQ(MakeTempDirectory(dir.File("nodir"), 1), "");
}

// Hundredths of the day <-> the eight digits of a temporary directory name.
long NameToHundredths(long v) {
  // Splits the digits into hours, minutes, seconds and hundredths. 14023250 is 14:02:32.50, or
  // 50552 seconds, and gives 5055250.
  return ((v / 1000000) * 3600 + (v / 10000 % 100) * 60 + (v / 100 % 100)) * 100 + v % 100;
}
// The reverse is needed because successive times are not successive numbers as names: 14025999 is
// followed by 14030000. 5055250 gives 14023250 again.
long HundredthsToName(long h) {
  long s = h / 100;
  return (s / 3600) * 1000000 + (s / 60 % 60) * 10000 + (s % 60) * 100 + h % 100;
}

TEST(FileUtil, MakeTempDirectoryNeverTakesAnExistingName) {
  // Every name of the coming minute is already taken, by a link to "/" or
  // by a plain file: the call must fail instead of handing one out.
  TempDir dir;
  // A real call reads the clock in the same form as the calls below, and its sequence number 5
  // keeps it apart from the names ending in .6 that are filled in.
  std::string probe = MakeTempDirectory(dir.Path(), 5);
  ASSERT_FALSE(probe.empty());
  // Base 10 is given outright because a morning time starts with a zero, which base detection
  // would take as octal.
  long h0 = NameToHundredths(std::strtol(probe.substr(dir.Path().size() + 1, 8).c_str(), nullptr, 10));
  constexpr long kSpan = 6000;
  // A day has 8640000 hundredths; beyond that the clock starts again at zero and the prepared
  // names would no longer match it.
  if (h0 + kSpan >= 8640000) GTEST_SKIP() << "too close to midnight";
  for (long h = h0; h < h0 + kSpan; ++h) {
    char n[32];
    // Padding to eight digits matches the names made before ten o'clock, which begin with zeros.
    std::snprintf(n, sizeof n, "%08ld.6", HundredthsToName(h));
    if (h % 2) {
      ASSERT_EQ(symlink("/", dir.File(n).c_str()), 0);
    } else {
      dir.Write(n, "");
    }
  }
  // Holds as long as the calls fall within the 60 seconds of names prepared from the probe's time
  // onward.
  EXPECT_EQ(MakeTempDirectory(dir.Path(), 6), "");
  EXPECT_EQ(MakeTempDirectory(dir.Path(), 6), "");
}

}  // namespace
