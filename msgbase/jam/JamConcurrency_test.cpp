// Several processes writing one JAM base at once, as BBS nodes and the mail
// gateway do: every message must arrive exactly once and whole, numbered
// without gaps, and a reader running meanwhile must never see a message that
// is only partly written.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ConcurrentWriters.h"
#include "msgbase/jam/JamMessageBase.h"
#include "tests/support/JamTestFixture.h"
#include "runtime/FileLayers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace concurrent;

int Writer(const std::string& path, int w) {
  tJamMessageBase base;
  base.SetBasePath(path);
  if (base.OpenBase() != 0) return 10;
  int result = WriteAll(base, w);
  base.CloseBase();
  return result;
}

// Reads the whole base again and again until told to stop; any message that
// is not exactly what its writer wrote fails the child.
int Reader(ChildProcess& self, const std::string& path) {
  int passes = 0;
  for (;;) {
    tJamMessageBase base;
    base.SetBasePath(path);
    if (base.OpenBase() != 0) return 20;
    int32_t expected = 1;
    for (base.SeekFrom(1); base.Found(); base.SeekNext()) {
      base.ReadHeader();
      if (base.LastError != 0) return 21;
      if (base.GetMessageNumber() != expected++) return 22;
      int w = 0, i = 0;
      if (!ParseSubject(base.GetSubject(), w, i)) return 23;
      if (ReadText(base) != TextOf(w, i)) return 24;
    }
    base.CloseBase();
    ++passes;
    if (self.AwaitNotice(1)) break;
  }
  return passes > 0 ? 0 : 25;
}

TEST(JamConcurrency, FourWritersAndAReader) {
  // A reader that gave up early must fail the test, not kill it through the
  // notice written to its closed pipe.
  signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  const std::string path = dir.File("shared");
  {
    tJamMessageBase base;
    base.SetBasePath(path);
    ASSERT_EQ(base.CreateBase(200, 10), 0);
  }
  ChildProcess reader([&](ChildProcess& self) { return Reader(self, path); });
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>([&path, w](ChildProcess&) { return Writer(path, w); }));
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(writers[size_t(w)]->Wait(), 0) << "writer " << w;
  reader.Notify();
  EXPECT_EQ(reader.Wait(), 0) << "reader saw a damaged or partial message (exit code)";

  tJamMessageBase base;
  base.SetBasePath(path);
  ASSERT_EQ(base.OpenBase(), 0);
  EXPECT_EQ(base.GetActiveCount(), kWriters * kPerWriter);
  EXPECT_EQ(base.GetHighestNumber(), kWriters * kPerWriter);
  std::map<std::pair<int, int>, int> seen;
  int32_t expected = 1;
  for (base.SeekFrom(1); base.Found(); base.SeekNext()) {
    base.ReadHeader();
    ASSERT_EQ(base.GetMessageNumber(), expected) << "numbers have a gap";
    ++expected;
    int w = 0, i = 0;
    ASSERT_TRUE(ParseSubject(base.GetSubject(), w, i)) << base.GetSubject();
    ++seen[{w, i}];
    EXPECT_EQ(ReadText(base), TextOf(w, i)) << "message " << SubjectOf(w, i);
  }
  EXPECT_EQ(expected - 1, kWriters * kPerWriter);
  EXPECT_EQ(seen.size(), size_t(kWriters * kPerWriter));
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << SubjectOf(key.first, key.second);
  std::string jhr = dir.Read("shared.jhr");
  EXPECT_EQ(jamfixture::Get32(jhr, 12), uint32_t(kWriters * kPerWriter));  // ActiveMsgs on disk
  EXPECT_EQ(jamfixture::Get32(jhr, 8), uint32_t(kWriters * kPerWriter));   // ModCounter
}

// A nested lock is held until the last UnlockBase, across processes.
TEST(JamConcurrency, NestedLockHeldUntilLastUnlock) {
  TempDir dir;
  const std::string path = dir.File("lock");
  tJamMessageBase base;
  base.SetBasePath(path);
  ASSERT_EQ(base.CreateBase(200, 10), 0);
  ASSERT_EQ(base.OpenBase(), 0);
  auto tryLock = [&] {
    return RunInChild([&] {
      tFile f;
      f.Assign(path + ".jhr");
      if (!f.Open(1)) return 2;
      // One short attempt: 0 when free, 33 while someone holds it.
      return LockRegion(f, 0, 1, LockRetry{1, 50}) == 0 ? 0 : 1;
    });
  };
  ASSERT_TRUE(base.LockBase());
  ASSERT_TRUE(base.LockBase());
  EXPECT_EQ(tryLock(), 1);
  ASSERT_TRUE(base.UnlockBase());
  EXPECT_EQ(tryLock(), 1) << "released after the first of two unlocks";
  ASSERT_TRUE(base.UnlockBase());
  EXPECT_EQ(tryLock(), 0);
}

// A writer that cannot get the lock stores nothing and says so.
TEST(JamConcurrency, WriteWithoutTheLockStoresNothing) {
  TempDir dir;
  const std::string path = dir.File("busy");
  tJamMessageBase base;
  base.SetBasePath(path);
  ASSERT_EQ(base.CreateBase(200, 10), 0);
  ChildProcess holder([&](ChildProcess& self) {
    tFile f;
    f.Assign(path + ".jhr");
    if (!f.Open(1) || LockRegion(f, 0, 1) != 0) return 2;
    self.Notify();
    self.AwaitNotice(60000);
    return 0;
  });
  ASSERT_TRUE(holder.AwaitNotice());
  ASSERT_EQ(base.OpenBase(), 0);
  std::string before = dir.Read("busy.jhr");
  base.LockWait = LockRetry{2, 20};  // the default waits twenty seconds
  base.NewMessage();
  base.SetToName("All");
  base.AddLine("text");
  EXPECT_EQ(base.WriteMessage(), kErrBaseLocked);
  EXPECT_EQ(base.WriteMessage(), kErrBaseLocked);
  EXPECT_FALSE(base.LockBase());
  base.SeekFrom(1);
  EXPECT_FALSE(base.Found());
  holder.Notify();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(dir.Read("busy.jhr"), before);
  EXPECT_EQ(dir.Read("busy.jdt"), "");
  EXPECT_EQ(dir.Read("busy.jdx"), "");
  // Once the lock is free the same composition is stored.
  EXPECT_EQ(base.WriteMessage(), 0);
  EXPECT_EQ(dir.Read("busy.jdt"), "text\r");
  // The retries added nothing twice: one receiver subfield, one text.
  std::string jhr = dir.Read("busy.jhr");
  EXPECT_EQ(jhr.substr(1024 + 76), jamfixture::Subfield(3, "All"));
  EXPECT_EQ(jamfixture::Get32(jhr, 1024 + 64), 5u);
}

// A base held open (a toss posting one message after another) whose files
// another program replaces meanwhile (a packer renaming rebuilt files into
// place): the next write goes into the new files, not into the old ones that
// no name leads to any more.
TEST(JamConcurrency, ReplacedFilesAreReopenedBeforeWriting) {
  using namespace jamfixture;
  TempDir dir;
  auto messages = [](int count) {
    std::vector<Message> out;
    for (int n = 1; n <= count; ++n) {
      Message m;
      m.Number = uint32_t(n);
      m.Text = "text " + std::to_string(n) + "\r";
      out.push_back(m);
    }
    return out;
  };
  WriteBase(dir, "b", BuildBase(messages(1)));
  tJamMessageBase base;
  base.SetBasePath(dir.File("b"));
  ASSERT_EQ(base.OpenBase(), 0);
  base.NewMessage();
  base.AddLine("second");
  ASSERT_EQ(base.WriteMessage(), 0);
  EXPECT_EQ(base.GetMessageNumber(), 2);

  // The rebuilt base has five messages.
  WriteBase(dir, "new", BuildBase(messages(5)));
  for (const char* ext : {".jhr", ".jdt", ".jdx"})
    ASSERT_EQ(std::rename(dir.File(std::string("new") + ext).c_str(), dir.File(std::string("b") + ext).c_str()), 0);

  base.NewMessage();
  base.AddLine("after the rebuild");
  ASSERT_EQ(base.WriteMessage(), 0);
  EXPECT_EQ(base.GetMessageNumber(), 6);
  EXPECT_EQ(dir.Read("b.jdx").size(), 6u * 8);
  EXPECT_EQ(Get32(dir.Read("b.jhr"), 12), 6u) << "ActiveMsgs of the new base";
}

}  // namespace
