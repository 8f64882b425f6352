// Several processes writing one Squish or Hudson base at once, as BBS nodes
// and the mail gateway do: every message must arrive exactly once and whole,
// numbered without gaps, and a reader running meanwhile must never see a
// message that is only partly written. (JamConcurrency_test.cpp does the
// same for JAM.)
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ConcurrentWriters.h"
#include "msgbase/hudson/HudsonMessageBase.h"
#include "msgbase/MessageAreas.h"
#include "msgbase/squish/SquishMessageBase.h"
#include "runtime/FileLayers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace concurrent;

struct Format {
  const char* Name;
  std::function<std::string(const TempDir&)> TypedPath;
  std::function<std::string(const TempDir&)> LockFile;
  int64_t LockOffset;
};

// Test names and failures show the format by its name.
void PrintTo(const Format& f, std::ostream* os) { *os << f.Name; }

const Format kFormats[] = {
    {"Squish", [](const TempDir& d) { return "S" + d.File("shared"); },
     [](const TempDir& d) { return d.File("shared.sqd"); }, 0},
    {"Hudson", [](const TempDir& d) { return "H001" + d.Path() + "/"; },
     [](const TempDir& d) { return d.File("msginfo.bbs"); }, 406},
    // Other Hudson tools lock the byte after it.
    {"HudsonPeerLockingByte407", [](const TempDir& d) { return "H001" + d.Path() + "/"; },
     [](const TempDir& d) { return d.File("msginfo.bbs"); }, 407},
};

int Writer(const std::string& typedPath, int w) {
  std::unique_ptr<tMessageBase> base;
  if (!OpenMessageBase(base, typedPath)) return 10;
  int result = WriteAll(*base, w);
  CloseMessageBase(base);
  return result;
}

int Reader(ChildProcess& self, const std::string& typedPath) {
  int passes = 0;
  for (;;) {
    std::unique_ptr<tMessageBase> base;
    if (!OpenMessageBase(base, typedPath)) return 20;
    int32_t expected = 1;
    for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
      base->ReadHeader();
      if (base->GetMessageNumber() != expected++) return 22;
      int w = 0, i = 0;
      if (!ParseSubject(base->GetSubject(), w, i)) return 23;
      if (ReadText(*base) != TextOf(w, i)) return 24;
    }
    CloseMessageBase(base);
    ++passes;
    if (self.AwaitNotice(1)) break;
  }
  return passes > 0 ? 0 : 25;
}

class Concurrency : public ::testing::TestWithParam<Format> {};

TEST_P(Concurrency, FourWritersAndAReader) {
  signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  const std::string path = GetParam().TypedPath(dir);
  {
    std::unique_ptr<tMessageBase> base;
    ASSERT_TRUE(NewMessageBase(base, path));
    ASSERT_EQ(base->CreateBase(0, 0), 0);  // no message limit
  }
  ChildProcess reader([&](ChildProcess& self) { return Reader(self, path); });
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>([&path, w](ChildProcess&) { return Writer(path, w); }));
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(writers[size_t(w)]->Wait(), 0) << "writer " << w;
  reader.Notify();
  EXPECT_EQ(reader.Wait(), 0) << "reader saw a damaged or partial message (exit code)";

  std::unique_ptr<tMessageBase> base;
  ASSERT_TRUE(OpenMessageBase(base, path));
  EXPECT_EQ(base->GetActiveCount(), kWriters * kPerWriter);
  EXPECT_EQ(base->GetHighestNumber(), kWriters * kPerWriter);
  std::map<std::pair<int, int>, int> seen;
  int32_t expected = 1;
  for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
    base->ReadHeader();
    ASSERT_EQ(base->GetMessageNumber(), expected) << "numbers have a gap";
    ++expected;
    int w = 0, i = 0;
    ASSERT_TRUE(ParseSubject(base->GetSubject(), w, i)) << base->GetSubject();
    ++seen[{w, i}];
    EXPECT_EQ(ReadText(*base), TextOf(w, i)) << "message " << SubjectOf(w, i);
  }
  EXPECT_EQ(expected - 1, kWriters * kPerWriter);
  EXPECT_EQ(seen.size(), size_t(kWriters * kPerWriter));
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << SubjectOf(key.first, key.second);
}

// A writer that cannot get the lock stores nothing, says so, and stores the
// same composition once the lock is free.
TEST_P(Concurrency, WriteWithoutTheLockStoresNothing) {
  TempDir dir;
  const std::string path = GetParam().TypedPath(dir);
  std::unique_ptr<tMessageBase> base;
  ASSERT_TRUE(OpenOrCreateMessageBase(base, path));
  const std::string lockFile = GetParam().LockFile(dir);
  const int64_t offset = GetParam().LockOffset;
  ChildProcess holder([&](ChildProcess& self) {
    tFile f;
    f.Assign(lockFile);
    if (!f.Open(1) || LockRegion(f, offset, 1) != 0) return 2;
    self.Notify();
    self.AwaitNotice(60000);
    return 0;
  });
  ASSERT_TRUE(holder.AwaitNotice());
  if (auto* squish = dynamic_cast<tSquishMessageBase*>(base.get())) squish->LockWait = LockRetry{2, 20};
  if (auto* hudson = dynamic_cast<tHudsonMessageBase*>(base.get())) hudson->LockWait = LockRetry{2, 20};
  base->NewMessage();
  base->SetToName("All");
  base->AddLine("text");
  EXPECT_EQ(base->WriteMessage(), kErrBaseLocked);
  EXPECT_EQ(base->WriteMessage(), kErrBaseLocked);
  EXPECT_FALSE(base->LockBase());
  base->SeekFrom(1);
  EXPECT_FALSE(base->Found());
  holder.Notify();
  EXPECT_EQ(holder.Wait(), 0);
  ASSERT_EQ(base->WriteMessage(), 0);
  EXPECT_EQ(base->GetMessageNumber(), 1);
  base->SeekFrom(1);
  ASSERT_TRUE(base->Found());
  base->ReadHeader();
  EXPECT_EQ(ReadText(*base), "text\r");
  base->SeekNext();
  EXPECT_FALSE(base->Found()) << "stored once";
  EXPECT_EQ(base->GetActiveCount(), 1);
}

// Four writers on a Squish base with a message limit: every write also takes
// the oldest message out, so the index changes in place without growing.
// What stays is the newest messages, each once and whole, and the frames
// freed by the limit are reused without one message landing on another.
TEST(SquishLimitConcurrency, FourWritersKeepTheNewest) {
  TempDir dir;
  const std::string path = "S" + dir.File("limited");
  constexpr int kLimit = 50;
  {
    std::unique_ptr<tMessageBase> base;
    ASSERT_TRUE(NewMessageBase(base, path));
    ASSERT_EQ(base->CreateBase(kLimit, 0), 0);
  }
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>([&path, w](ChildProcess&) { return Writer(path, w); }));
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(writers[size_t(w)]->Wait(), 0) << "writer " << w;
  std::unique_ptr<tMessageBase> base;
  ASSERT_TRUE(OpenMessageBase(base, path));
  EXPECT_EQ(base->GetActiveCount(), kLimit);
  EXPECT_EQ(base->GetHighestNumber(), kWriters * kPerWriter);
  std::map<std::pair<int, int>, int> seen;
  int32_t expected = kWriters * kPerWriter - kLimit + 1;
  for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
    base->ReadHeader();
    ASSERT_EQ(base->GetMessageNumber(), expected++) << "not the newest, or a gap";
    int w = 0, i = 0;
    ASSERT_TRUE(ParseSubject(base->GetSubject(), w, i)) << base->GetSubject();
    ++seen[{w, i}];
    EXPECT_EQ(ReadText(*base), TextOf(w, i)) << "message " << SubjectOf(w, i);
  }
  EXPECT_EQ(seen.size(), size_t(kLimit));
}

INSTANTIATE_TEST_SUITE_P(Formats, Concurrency, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.Name); });

}  // namespace
