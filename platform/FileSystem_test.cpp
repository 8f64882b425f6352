// Path operations, packed file times and directory search.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/DirectorySearch.h"
#include "platform/FileTimes.h"
#include "platform/OsFile.h"
#include "tests/support/TempDir.h"

namespace {

// Packed stamps are local time; the cases are written for UTC.
class UtcZone {
 public:
  // Changes TZ for the whole process while the object lives, so a test creates one before it
  // handles its first stamp.
  UtcZone() {
    const char* tz = getenv("TZ");
    // The value is copied before setenv, which may invalidate the memory getenv points to.
    if (tz) Saved = tz, HadZone = true;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  // A TZ that was not set is removed again instead of being left empty, because an empty TZ means
  // UTC and not the system's own zone.
  ~UtcZone() {
    if (HadZone) setenv("TZ", Saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string Saved;
  bool HadZone = false;
};

// Runs a search to its end, taking any non-zero result as that end, so a missing directory gives
// an empty list. Directory order is arbitrary; sorting by byte value makes the result comparable,
// with "." before capitals and capitals before small letters.
std::vector<std::string> Search(const std::string& mask, uint8_t attributes) {
  std::vector<std::string> names;
  DirectorySearch search;
  SearchEntry e;
  for (int r = search.First(mask, attributes, e); r == 0; r = search.Next(e)) names.push_back(e.Name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The upper 16 bits hold the years since 1980, the month and the day, the lower 16 the hour, the
// minute and half the seconds. For 5 March 2002 that is 22*512 + 3*32 + 5 = 0x2C65, and for
// 14:02:33 it is 14*2048 + 2*32 + 16 = 0x7050.
TEST(FileTimes, PackedStampsInLocalTime) {
  UtcZone utc;
  const struct {
    time_t t;
    uint32_t want;
  } rows[] = {
      {1015336953, 0x2C657050},  // 5 March 2002 14:02:33 (odd second rounds down)
      {315601200, 0x00219800},   // 1 January 1980 19:00:00
      {0, 0x00210000},           // before 1980: the first stamp there is
      {4354819198, 0xFF9FBF7D},  // 31 December 2107 23:59:58
      {4354819200, 0xFF9FBF7D},  // beyond: the last stamp there is
  };
  for (auto r : rows) EXPECT_EQ(PackFileTime(r.t), r.want) << "time " << r.t << std::hex << ": got " << PackFileTime(r.t);
  // One second less than was packed above: 33 seconds were stored as 16 steps of two.
  EXPECT_EQ(UnpackFileTime(0x2C657050), time_t(1015336952));
  EXPECT_EQ(UnpackFileTime(0x00219800), time_t(315601200));
}

TEST(FileTimes, SetAndGetByName) {
  UtcZone utc;
  TempDir dir;
  dir.Write("a.txt", "x");
  ASSERT_EQ(SetFileTimeByName(dir.File("A.TXT"), 0x2C657050), 0) << "case-blind name";
  struct stat st {};
  // Read through stat first, so that an error shared by the setter and the getter would not cancel
  // itself out.
  ASSERT_EQ(stat(dir.File("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, time_t(1015336952));
  uint32_t stamp = 0;
  ASSERT_EQ(GetFileTimeByName(dir.File("a.txt"), stamp), 0);
  EXPECT_EQ(stamp, 0x2C657050u);
  EXPECT_EQ(GetFileTimeByName(dir.File("none.txt"), stamp), 2);
}

TEST(FileSystem, RenameNeverReplacesAndNamesTheOtherDriveCase) {
  TempDir dir;
  dir.Write("a", "first");
  dir.Write("b", "second");
  EXPECT_EQ(RenamePath(dir.File("a"), dir.File("b")), 5) << "existing target";
  EXPECT_EQ(dir.Read("a"), "first");
  EXPECT_EQ(dir.Read("b"), "second");
  EXPECT_EQ(RenamePath(dir.File("A"), dir.File("c")), 0) << "case-blind source";
  EXPECT_EQ(dir.Read("c"), "first");
  EXPECT_EQ(RenamePath(dir.File("missing"), dir.File("d")), 2);

  struct stat here {}, shm {};
  // Error 17 takes two file systems, so this part runs only where /dev/shm exists, can be written
  // and is another device than the temporary directory. Elsewhere it is passed over without a
  // failure.
  if (stat(dir.Path().c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
      access("/dev/shm", W_OK) == 0) {
    // The process id keeps test runs going on at the same time from using one name.
    std::string target = "/dev/shm/qor-rename-" + std::to_string(getpid());
    EXPECT_EQ(RenamePath(dir.File("c"), target), 17);
    unlink(target.c_str());
  }
}

// Every component of a path is found whatever its letter case; a name as
// written wins when both cases exist; a missing last name keeps its case in
// the directory found for it.
TEST(FileSystem, EveryComponentFoundWithoutRegardToCase) {
  TempDir dir;
  // "both" and "BOTH" must become two separate folders, so the test needs a file system that tells
  // letter case apart.
  for (const char* file : {"BBS/MSGBASE/MSGHDR.BBS", "BBS/FILES/HDR/FDB5.HDR", "BBS/both/lower.txt",
                           "BBS/BOTH/UPPER.TXT", "BBS/Mixed/a", "BBS/MIXED/a"}) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(file)).parent_path());
    dir.Write(file, "");
  }
  const std::string root = dir.Path() + "/";
  struct Case {
    const char* Asked;
    const char* Want;
  };
  // In "bbs/both/upper.txt", "bbs" becomes "BBS" as nothing has that name as written, while "both"
  // exists and is kept. That folder holds no form of "upper.txt", so the name stays as asked,
  // although "BOTH" has one. For "mixed" neither folder is spelled that way, and "MIXED" sorts
  // before "Mixed" because "I" is a lower byte than "i".
  const Case cases[] = {
      {"bbs/msgbase/msghdr.bbs", "BBS/MSGBASE/MSGHDR.BBS"},
      {"BBS/msgbase/MsgHdr.Bbs", "BBS/MSGBASE/MSGHDR.BBS"},
      {"bbs/files/hdr/fdb5.hdr", "BBS/FILES/HDR/FDB5.HDR"},
      {"bbs/files/hdr/fdb6.hdr", "BBS/FILES/HDR/fdb6.hdr"},  // to be created: in the existing folder
      {"bbs/msgbase/", "BBS/MSGBASE/"},
      {"bbs/msgbase", "BBS/MSGBASE"},
      {"bbs/both/lower.txt", "BBS/both/lower.txt"},          // the name as written wins
      {"bbs/both/upper.txt", "BBS/both/upper.txt"},          // ... and is not left for the other case
      {"bbs/BOTH/upper.txt", "BBS/BOTH/UPPER.TXT"},
      {"bbs/mixed/a", "BBS/MIXED/a"},                         // of two others, the lowest in byte order
      {"bbs/none/x", "BBS/none/x"},                           // a folder to be made: in the existing one
      {"nothing/at/all", "nothing/at/all"},
      {"bbs/msgbase/./msghdr.bbs", "BBS/MSGBASE/./MSGHDR.BBS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveNameCase(root + c.Asked), root + c.Want) << c.Asked;
  }
  // Searches and opens go through the same lookup.
  SearchEntry entry;
  DirectorySearch search;
  // Only the folder part goes through the case lookup; "*.hdr" finds "FDB5.HDR" because the mask
  // match folds case itself.
  ASSERT_EQ(search.First(root + "bbs/files/hdr/*.hdr", kAttrAnyEntry, entry), 0);
  EXPECT_EQ(entry.Name, "FDB5.HDR");
  OsFile f;
  EXPECT_EQ(f.Open(root + "bbs/msgbase/msghdr.bbs", kModeReadShared, OsFile::Disposition::OpenExisting,
                   FilePrivacy::Shared),
            0);
}

TEST(FileSystem, DirectoriesAndCaseBlindNames) {
  TempDir dir;
  EXPECT_EQ(MakeDirectory(dir.File("sub")), 0);
  EXPECT_EQ(MakeDirectory(dir.File("sub")), 5) << "exists already";
  EXPECT_EQ(MakeDirectory(dir.File("no/sub")), 2);
  EXPECT_TRUE(IsDirectory(dir.File("sub")));
  dir.Write("sub/MSGHDR.BBS", "");
  EXPECT_EQ(RemoveDirectory(dir.File("sub")), 5) << "not empty";
  EXPECT_EQ(ResolveNameCase(dir.File("sub/msghdr.bbs")), dir.File("sub/MSGHDR.BBS"));
  EXPECT_EQ(ResolveNameCase(dir.File("sub/other.bbs")), dir.File("sub/other.bbs"));
  EXPECT_EQ(RemoveFile(dir.File("sub/msghdr.bbs")), 0);
  // The second removal finds no entry in any case, so the name stays as asked and the deletion
  // reports 2.
  EXPECT_EQ(RemoveFile(dir.File("sub/msghdr.bbs")), 2);
  EXPECT_EQ(RemoveDirectory(dir.File("sub")), 0);
  // Byte 0x84 folds to 0x8E, so the two names agree beyond their ASCII letters.
  EXPECT_TRUE(SameNameIgnoringCase("M\x84IL.BBS", "m\x8Eil.bbs")) << "code-page 437 pair";
  FileStatus st;
  dir.Write("five", "12345");
  ASSERT_EQ(StatPath(dir.File("five"), st), 0);
  EXPECT_EQ(st.Size, 5);
  EXPECT_FALSE(st.IsDirectory);
  std::string here = CurrentDirectory();
  ASSERT_EQ(ChangeDirectory(dir.Path()), 0);
  char real[4096];
  // getcwd gives a path free of symbolic links, so the expected path is resolved too before they
  // are compared.
  ASSERT_TRUE(realpath(dir.Path().c_str(), real));
  EXPECT_EQ(CurrentDirectory(), real);
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(ChangeDirectory(here), 0);
}

TEST(DirectorySearch, MasksMatchLikeTheBbsExpects) {
  // "MSG0001.BBS" fails because the fifth "?" uses up the dot and the mask's own dot then meets
  // "B". "*." gets no help from the rule for names without a dot, which asks for a mask ending in
  // ".*", and an empty mask matches no name that has characters.
  const struct {
    const char* name;
    const char* mask;
    bool want;
  } rows[] = {
      {"msginfo.bbs", "MSGINFO.BBS", true}, {"README", "*.*", true},    {"a.txt", "*.*", true},
      {"README", "*", true},                {"x.jhr", "*.JHR", true},   {"x.jhr2", "*.jhr", false},
      {"abc", "a?c", true},                 {"ac", "a?c", false},       {"a.b.c", "*.c", true},
      {"14023377.1", "*.1", true},          {"abc", "*.", false},       {"MSG00001.BBS", "MSG?????.BBS", true},
      {"MSG0001.BBS", "MSG?????.BBS", false}, {"README", "READ*.*", true}, {"x", "", false},
  };
  for (auto r : rows)
    EXPECT_EQ(MatchesMask(r.name, r.mask), r.want) << r.name << " ~ " << r.mask << ": got " << !r.want;
}

TEST(DirectorySearch, AttributesSelectTheEntries) {
  TempDir dir;
  dir.Write("One.MSG", "1");
  dir.Write("two.msg", "22");
  dir.Write(".hidden.msg", "333");
  dir.Write("other.txt", "");
  ASSERT_EQ(MakeDirectory(dir.File("dir.msg")), 0);

  using Names = std::vector<std::string>;
  EXPECT_EQ(Search(dir.File("*.msg"), 0), (Names{"One.MSG", "two.msg"}));
  EXPECT_EQ(Search(dir.File("*.msg"), kAttrDirectory), (Names{"One.MSG", "dir.msg", "two.msg"}));
  // Asking for special entries adds them to the ordinary ones and never replaces those, so each
  // list contains the one before it.
  EXPECT_EQ(Search(dir.File("*.msg"), kAttrAnyEntry), (Names{".hidden.msg", "One.MSG", "dir.msg", "two.msg"}));

  DirectorySearch search;
  SearchEntry e;
  ASSERT_EQ(search.First(dir.File("TWO.MSG"), 0, e), 0);
  EXPECT_EQ(e.Name, "two.msg");
  EXPECT_EQ(e.Size, 2);
  EXPECT_EQ(e.Attr, kAttrArchive);
  EXPECT_EQ(search.Next(e), 18);
  // The same object starts afresh after its search ran out, since First discards the old state.
  EXPECT_EQ(search.First(dir.File("*.zip"), kAttrAnyEntry, e), 18);
  // A missing folder is told apart from a folder without matches: 3 here, 18 above.
  EXPECT_EQ(search.First(dir.File("nodir/*.*"), kAttrAnyEntry, e), 3);
}
