// The spool entry layout, byte for byte, and appends that never leave half an
// entry behind, checked with real child processes where files are shared.
#include "mailgate/MailSpool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/FileObject.h"
#include "tests/support/SpoolFixture.h"
#include "tests/support/TempDir.h"

namespace {

using spoolfixture::GetLE32;

// One entry as the layout describes it (see SpoolFixture.h): attribute as
// given, no tries, reserved bytes zero.
std::string FixtureEntry(const std::string& name, int32_t msgNum, int32_t area,
                         const std::string& text, int32_t attribute) {
  return spoolfixture::Bytes(spoolfixture::Entry{name, msgNum, area, attribute, 0, 0, text});
}

TEST(AppendSpool, EntryMatchesLayout) {
  TempDir dir;
  std::string spool = dir.File("email_in.qor");
  std::string text = "To: night.owl@bbs\r\n\r\nHi\r\n";
  // AppendSpool takes the area before the message number, FixtureEntry the number before the area,
  // so 3, 17 here matches 17, 3 in the expected bytes. Incoming goes with attribute 2, Outgoing
  // with 0.
  AppendSpool(spool, "Night Owl", 3, 17, text, SpoolDirection::Incoming);
  AppendSpool(spool, "alt.test", -1, -1, "x", SpoolDirection::Outgoing);
  std::string want = FixtureEntry("Night Owl", 17, 3, text, 2) + FixtureEntry("alt.test", -1, -1, "x", 0);
  std::string got = dir.Read("email_in.qor");
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "entry bytes differ from the layout";
}

TEST(AppendSpool, SizesAndNameCut) {
  TempDir dir;
  std::string spool = dir.File("s.qor");
  AppendSpool(spool, std::string(130, 'n'), 1, 1, std::string(1000, 'a'), SpoolDirection::Incoming);
  std::string got = dir.Read("s.qor");
  // 521 bytes of fixed fields, 1000 of text and the terminating zero. The stored text size counts
  // that zero too, hence 1001 below.
  ASSERT_EQ(got.size(), 1522u);
  EXPECT_EQ(GetLE32(got, 109), 1001);
  // The length byte of the name shows the cut from 130 to 100 characters.
  EXPECT_EQ(uint8_t(got[0]), 100);
  // Text ends at its first zero byte.
  AppendSpool(spool, "n", 1, 1, std::string("ab\0cd", 5), SpoolDirection::Incoming);
  got = dir.Read("s.qor");
  // Of the five bytes only "ab" and a zero are stored: 3 bytes behind the 521 fixed ones.
  EXPECT_EQ(got.size(), 1522u + 521 + 3);
}

TEST(AppendSpool, CutsPartialEntryLeftByCrash) {
  TempDir dir;
  std::string good = FixtureEntry("a", 1, 1, "one", 2);
  // Whole, this entry has 521 + 501 = 1022 bytes. Cut at 700 it keeps its fixed fields and 179
  // bytes of text, so its size field promises more than the file holds. The next append must drop
  // all 700 bytes and keep the entry before them.
  std::string partial = FixtureEntry("b", 2, 1, std::string(500, 'x'), 2).substr(0, 700);
  dir.Write("s.qor", good + partial);
  AppendSpool(dir.File("s.qor"), "c", 3, 1, "three", SpoolDirection::Incoming);
  EXPECT_TRUE(dir.Read("s.qor") == good + FixtureEntry("c", 1, 3, "three", 2));
}

TEST(AppendSpool, ExclusiveAgainstOtherProcess) {
  TempDir dir;
  std::string spool = dir.File("s.qor");
  AppendSpool(spool, "a", 1, 1, "one", SpoolDirection::Incoming);
  std::string before = dir.Read("s.qor");
  tFile holder;
  holder.Assign(spool);
  holder.FileMode = kModeExclusiveReadWrite;
  // The parent keeps the spool open while the child tries, so the child meets a file that is
  // already held exclusively.
  ASSERT_TRUE(holder.Open(1));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A failed open ends the process with status 255 instead of returning, so the call needs a
    // child of its own; status 0 would mean that the append went through.
    AppendSpool(spool, "b", 2, 1, "two", SpoolDirection::Incoming);
    _exit(0);  // not reached: the open must fail
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255) << "a second opener must be refused";
  holder.Close();
  EXPECT_TRUE(dir.Read("s.qor") == before);
}

TEST(AppendSpool, TerminatedWriterLeavesWholeEntries) {
  TempDir dir;
  std::string spool = dir.File("s.qor");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With 3 MiB of text in each entry the signal is likely to arrive in the middle of an append.
    std::string big(3 << 20, 'm');
    for (int i = 0; i < 200; ++i) AppendSpool(spool, "w", 1, i, big, SpoolDirection::Incoming);
    _exit(0);
  }
  // Wait until the writer is under way, then stop it as an operator would.
  for (int i = 0; i < 2000 && dir.Read("s.qor").size() < (6u << 20); ++i) usleep(5000);
  // An entry takes 3 MiB and 522 bytes, so a spool of 6 MiB reaches well past its first entry;
  // that is why at least one whole entry is expected below.
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  bool whole = false;
  size_t count = spoolfixture::Parse(dir.Read("s.qor"), &whole).size();
  EXPECT_TRUE(whole) << "partial entry after " << count;
  EXPECT_GE(count, 1u);
}

TEST(CheckSpoolEntry, RejectsSizesThatDoNotFit) {
  SpoolRecord rec = MakeSpoolRecord("a", 1, 1, "abc", SpoolDirection::Incoming);
  // "abc" and its zero need 4 bytes after the 521 fixed ones. An empty result means that the entry
  // fits; with one byte less it does not.
  EXPECT_EQ(CheckSpoolEntry(rec, 0, 521 + 4), "");
  EXPECT_NE(CheckSpoolEntry(rec, 0, 521 + 3), "");
  // One byte over the limit is refused even with 1 GiB of room, and so is a size of 0, as even an
  // empty text has its zero.
  rec.TextSize = int32_t(kMessageTextBytes + 1);
  EXPECT_NE(CheckSpoolEntry(rec, 0, int64_t(1) << 30), "");
  rec.TextSize = 0;
  EXPECT_NE(CheckSpoolEntry(rec, 0, 1000), "");
}

}  // namespace

namespace {

TEST(AppendSpool, UnreadableSpoolIsNotEmptied) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any file";
  TempDir dir;
  std::string spool = dir.File("s.qor");
  AppendSpool(spool, "a", 1, 1, "one", SpoolDirection::Incoming);
  std::string before = dir.Read("s.qor");
  // Without permission bits the open fails although the file exists and has content. Root is not
  // bound by them, hence the skip above.
  ASSERT_EQ(chmod(spool.c_str(), 0), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AppendSpool(spool, "b", 2, 1, "two", SpoolDirection::Incoming);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  // The comparison has to read the file, which needs the permission back.
  chmod(spool.c_str(), 0600);
  EXPECT_TRUE(dir.Read("s.qor") == before);
}

}  // namespace
