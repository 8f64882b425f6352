// Share modes, region locks and appends between real processes.
#include "platform/OsFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <thread>

#include "platform/ErrorCodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

constexpr auto kExisting = OsFile::Disposition::OpenExisting;
constexpr auto kCreate = OsFile::Disposition::CreateOrTruncate;

// Runs the whole open in another process and hands back its error number. The OsFile goes out of
// scope there, so nothing stays held once this returns.
int OpenInChild(const std::string& path, OpenMode mode, OsFile::Disposition disposition = kExisting) {
  return RunInChild([&] {
    OsFile f;
    return f.Open(path, mode, disposition);
  });
}

// Whether a second opener with mode `second` is refused while another process
// holds the file open with mode `first`.
struct SharePair {
  OpenMode first;
  OpenMode second;
  int want;
};

// A conflict is looked for in both directions: what the second opener wants against what the
// holder denies, and what the holder does against what the second opener denies. {32, 65} gives 32
// because the holder denies the writing that 65 asks for. {65, 32} gives 32 because the newcomer
// denies the writing already going on. {33, 64} gives 0, as 64 only reads and denies nothing.
const SharePair kShareTable[] = {
    // 18: read-write, exclusive - nobody else gets in.
    {18, 18, 32}, {18, 32, 32}, {18, 33, 32}, {18, 64, 32}, {18, 65, 32}, {18, 66, 32},
    // 32: read, deny write - readers that allow reading may join.
    {32, 18, 32}, {32, 32, 0}, {32, 33, 32}, {32, 64, 0}, {32, 65, 32}, {32, 66, 32},
    // 33: write, deny write - plain readers only.
    {33, 18, 32}, {33, 32, 32}, {33, 33, 32}, {33, 64, 0}, {33, 65, 32}, {33, 66, 32},
    // 64: read, deny none - everybody but those who deny reading.
    {64, 18, 32}, {64, 32, 0}, {64, 33, 0}, {64, 64, 0}, {64, 65, 0}, {64, 66, 0},
    // 65: write, deny none - everybody but those who deny writing.
    {65, 18, 32}, {65, 32, 32}, {65, 33, 32}, {65, 64, 0}, {65, 65, 0}, {65, 66, 0},
    // 66: read-write, deny none.
    {66, 18, 32}, {66, 32, 32}, {66, 33, 32}, {66, 64, 0}, {66, 65, 0}, {66, 66, 0},
};

}  // namespace

TEST(OsFileShare, SecondProcessIsRefusedOnlyWhenModesConflict) {
  TempDir dir;
  dir.Write("area.dat", "data");
  for (const SharePair& row : kShareTable) {
    // The holder lives for one row only. Its share has to end with it, or the next row's own open
    // could be refused, as mode 18 after mode 18 would be.
    OsFile holder;
    ASSERT_EQ(holder.Open(dir.File("area.dat"), row.first, kExisting), 0) << "mode " << row.first;
    int got = OpenInChild(dir.File("area.dat"), row.second);
    EXPECT_EQ(got, row.want) << "held with " << row.first << ", opened with " << row.second << ": got " << got
                             << ", want " << row.want;
  }
}

TEST(OsFileShare, ShareEndsWithTheDescriptor) {
  TempDir dir;
  dir.Write("spool.qor", "x");
  OsFile holder;
  ASSERT_EQ(holder.Open(dir.File("spool.qor"), kModeExclusiveReadWrite, kExisting), 0);
  EXPECT_EQ(OpenInChild(dir.File("spool.qor"), kModeReadShared), 32);
  // The object itself lives on, so the open below succeeds only if Close gives up the share and
  // does not leave that to the destructor.
  holder.Close();
  EXPECT_EQ(OpenInChild(dir.File("spool.qor"), kModeReadShared), 0);
}

TEST(OsFileShare, TwoThreadsConflictLikeTwoProcesses) {
  TempDir dir;
  dir.Write("spool.qor", "x");
  OsFile holder;
  ASSERT_EQ(holder.Open(dir.File("spool.qor"), kModeExclusiveReadWrite, kExisting), 0);
  int got = -1;
  // Both openers are in one process here, so the share must belong to the open file. Classic fcntl
  // locks belong to the process and would let the second one in. The join comes before got is
  // read, and a got still at -1 would mean the thread never stored a result.
  std::thread([&] {
    OsFile other;
    got = other.Open(dir.File("spool.qor"), kModeReadWriteShared, kExisting);
  }).join();
  EXPECT_EQ(got, 32);
}

TEST(OsFileShare, RefusedCreateLeavesTheHeldFileIntact) {
  TempDir dir;
  dir.Write("email_in.qor", "precious spool");
  OsFile holder;
  ASSERT_EQ(holder.Open(dir.File("email_in.qor"), kModeExclusiveReadWrite, kExisting), 0);
  // The refusal must come before the truncation. An open that emptied the file first and checked
  // the share afterwards would also return 32, so the contents are compared as well.
  EXPECT_EQ(OpenInChild(dir.File("email_in.qor"), kModeReadWriteShared, kCreate), 32);
  EXPECT_EQ(dir.Read("email_in.qor"), "precious spool");
}

TEST(OsFileShare, RacingConflictingOpenersNeverBothWin) {
  TempDir dir;
  dir.Write("race.dat", "x");
  const std::string path = dir.File("race.dat");
  for (int round = 0; round < 40; ++round) {
    // Each child takes two notices, one to start and one to finish, and sends one in between. The
    // 99 marks a failed handshake and is neither of the results accepted below.
    auto opener = [&](ChildProcess& self) {
      if (!self.AwaitNotice()) return 99;
      OsFile f;
      int r = f.Open(path, kModeExclusiveReadWrite, kExisting);
      self.Notify();          // tried
      // Without this wait the first child could close the file before the second one opened it.
      // Both would then rightly get 0 and the check below would fail for no reason.
      self.AwaitNotice();     // both have tried; keep the file open until now
      return r;
    };
    // Both children exist before either is told to start, so that their opens fall close together.
    ChildProcess a(opener), b(opener);
    a.Notify();
    b.Notify();
    ASSERT_TRUE(a.AwaitNotice());
    ASSERT_TRUE(b.AwaitNotice());
    a.Notify();
    b.Notify();
    int ra = a.Wait(), rb = b.Wait();
    // Both being refused is allowed, since each may meet the other's half-finished claim. Only two
    // grants break the rule.
    ASSERT_FALSE(ra == 0 && rb == 0) << "round " << round << ": both exclusive openers were granted";
    ASSERT_TRUE((ra == 0 || ra == 32) && (rb == 0 || rb == 32)) << "got " << ra << " and " << rb;
  }
}

TEST(OsFileOpen, OnlyOneOfSeveralProcessesCreatesANewFile) {
  TempDir dir;
  const std::string path = dir.File("system.log");
  std::vector<std::unique_ptr<ChildProcess>> creators;
  for (int i = 0; i < 6; ++i) {
    // The children wait for a notice so that none of them creates the file while the others are
    // still being started.
    creators.push_back(std::make_unique<ChildProcess>([&](ChildProcess& self) {
      if (!self.AwaitNotice()) return 99;
      OsFile f;
      int r = f.Open(path, kModeReadWriteShared, OsFile::Disposition::CreateNew);
      // Only the winner writes, so exactly one header in the file also shows that no loser emptied
      // it or wrote to it.
      if (r == 0) f.Append("header\r\n", 8);
      return r;
    }));
  }
  for (auto& c : creators) c->Notify();
  int made = 0;
  for (auto& c : creators) {
    int r = c->Wait();
    // The losers get 5, the number for a name that already exists.
    EXPECT_TRUE(r == 0 || r == 5) << "got " << r;
    made += r == 0;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(dir.Read("system.log"), "header\r\n");
  OsFile f;
  // CreateNew must find system.log under this spelling too, or a case-sensitive file system would
  // end up with two files.
  EXPECT_EQ(f.Open(dir.File("SYSTEM.LOG"), kModeReadWriteShared, OsFile::Disposition::CreateNew), 5)
      << "exists in another case";
}

TEST(OsFileOpen, ErrorsAndCaseBlindLookup) {
  TempDir dir;
  dir.Write("MSGINFO.BBS", "hudson");
  // A missing file gives 2 and a missing directory gives 3. The directory counts first, so even a
  // create in nodir returns 3.
  struct Row {
    std::string name;
    OsFile::Disposition disposition;
    int want;
  } rows[] = {
      {"missing.dat", kExisting, 2},
      {"nodir/missing.dat", kExisting, 3},
      {"nodir/new.dat", kCreate, 3},
      {"msginfo.bbs", kExisting, 0},  // exists only as MSGINFO.BBS
      {"MsgInfo.Bbs", kExisting, 0},
  };
  for (const Row& row : rows) {
    OsFile f;
    int got = f.Open(dir.File(row.name), kModeReadWriteShared, row.disposition);
    EXPECT_EQ(got, row.want) << row.name << ": got " << got << ", want " << row.want;
  }
  OsFile f;
  // An empty name is refused with 2 even though the disposition would allow creating a file.
  EXPECT_EQ(f.Open("", kModeReadWriteShared, kCreate), 2);
  ASSERT_EQ(f.Open(dir.File("msginfo.bbs"), kModeReadShared, kExisting), 0);
  char buf[16];
  // Fewer bytes than the buffer holds is no error: Read returns the 6 bytes of "hudson".
  EXPECT_EQ(f.Read(buf, sizeof buf), 6);
  EXPECT_EQ(f.Open(dir.Path(), kModeReadShared, kExisting), 5) << "a directory is no file";
  // The directory exists and may be written to, so 12 can only come from the mode.
  EXPECT_EQ(f.Open(dir.File("x"), 0x73, kCreate), 12) << "unknown sharing";
}

TEST(OsFileOpen, CreateReplacesTheCaseVariantAndAccessIsEnforced) {
  TempDir dir;
  dir.Write("USERS.BBS", "old contents");
  OsFile f;
  // The create has to empty the existing USERS.BBS and not put a second file beside it, which is
  // why the contents are read back under the old spelling.
  ASSERT_EQ(f.Open(dir.File("users.bbs"), kModeWriteShared, kCreate), 0);
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(dir.Read("USERS.BBS"), "");
  char buf[4];
  // Read and Write return a byte count or the negated error number, so a refusal with 5 arrives as
  // -5.
  EXPECT_EQ(f.Read(buf, 4), -5) << "write-only handle read";
  EXPECT_EQ(f.Write("abc", 3), 3);
  ASSERT_EQ(f.Open(dir.File("USERS.BBS"), kModeReadShared, kExisting), 0);
  EXPECT_EQ(f.Write("abc", 3), -5) << "read-only handle written";
  // Four bytes are asked for and three come back, all that the write above stored.
  EXPECT_EQ(f.Read(buf, 4), 3);
}

// Private files: a planted link (to a file, dangling, to a directory) or a
// special file is refused on every disposition and its target is untouched;
// a new private file is the owner's alone whatever the umask allows.
TEST(OsFileOpen, PrivateFilesRefuseLinksAndAreCreatedForTheOwnerOnly) {
  TempDir dir;
  dir.Write("target", "precious");
  ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("to-file").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path().c_str(), dir.File("to-dir").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const OsFile::Disposition kAll[] = {kExisting, kCreate, OsFile::Disposition::CreateNew};
  for (const char* name : {"to-file", "dangling", "to-dir", "fifo"}) {
    // CreateNew would fail on these names anyway because they exist. The other two dispositions
    // show that the kind of file is what gets refused.
    for (OsFile::Disposition d : kAll) {
      OsFile f;
      int got = f.Open(dir.File(name), kModeExclusiveReadWrite, d, FilePrivacy::Private);
      const int want = 5;  // refused, not followed
      EXPECT_EQ(got, want) << name << " disposition " << int(d) << ": got " << got << ", want " << want;
    }
  }
  EXPECT_EQ(dir.Read("target"), "precious");
  struct stat st {};
  // A create that followed the dangling link would have made this file. lstat looks at the name
  // itself, so anything left under it would be found.
  EXPECT_NE(lstat(dir.File("nowhere").c_str(), &st), 0) << "the dangling link's target was created";

  // With nothing masked, the permissions checked below can only be those that Open asked for.
  mode_t old = umask(0);
  OsFile f;
  int rc = f.Open(dir.File("email_in.qor"), kModeExclusiveReadWrite, kCreate, FilePrivacy::Private);
  // Put back before the first ASSERT, which may leave the test early and would otherwise leave the
  // mask open for later tests.
  umask(old);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(stat(dir.File("email_in.qor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // f still holds this file exclusively, and 18 against 18 is a conflict. Opening again therefore
  // works only because the object's earlier share is given up first.
  EXPECT_EQ(f.Open(dir.File("email_in.qor"), kModeExclusiveReadWrite, kExisting, FilePrivacy::Private), 0)
      << "a plain private file opens";
  OsFile shared;
  EXPECT_EQ(shared.Open(dir.File("to-file"), kModeReadShared, kExisting), 0) << "shared names may be links";
}

// An unnamed file is made ready (locked) before GiveName shows it; the name
// never replaces an existing file or link.
TEST(OsFileOpen, UnnamedFileGetsItsNameOnlyWhenFree) {
  TempDir dir;
  OsFile f;
  int rc = f.OpenUnnamed(dir.Path(), kModeReadWriteShared);
  if (rc == kErrInvalidFunction) GTEST_SKIP() << "no unnamed files on this file system";
  ASSERT_EQ(rc, 0);
  // Locked while no other process can reach the file by name, so nobody can find it there
  // unlocked.
  ASSERT_EQ(f.TryLockRange(0, 1), 0);
  ASSERT_EQ(f.GiveName(dir.File("runmail.lck")), 0);
  EXPECT_TRUE(f.IsNamed(dir.File("runmail.lck")));
  int held = RunInChild([&] {
    OsFile g;
    // The 99 keeps a failed open apart from the 33 of a refused lock.
    if (g.Open(dir.File("runmail.lck"), kModeReadWriteShared, kExisting) != 0) return 99;
    return g.TryLockRange(0, 1);
  });
  EXPECT_EQ(held, 33) << "the lock was there before the name";

  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("taken").c_str()), 0);
  // The same unnamed file is offered under two taken names, so the first refusal must leave it fit
  // for another try.
  OsFile g;
  ASSERT_EQ(g.OpenUnnamed(dir.Path(), kModeReadWriteShared), 0);
  EXPECT_EQ(g.GiveName(dir.File("runmail.lck")), 5);
  EXPECT_EQ(g.GiveName(dir.File("taken")), 5) << "a dangling link counts as taken";
  struct stat st {};
  EXPECT_NE(lstat(dir.File("nowhere").c_str(), &st), 0);
}

TEST(OsFileLock, RangeHeldElsewhereIsRefusedUntilReleased) {
  TempDir dir;
  dir.Write("base.jhr", std::string(100, 'h'));
  const std::string path = dir.File("base.jhr");
  OsFile holder;
  ASSERT_EQ(holder.Open(path, kModeReadWriteShared, kExisting), 0);
  ASSERT_EQ(holder.LockRange(0, 1, 0), 0);

  // Every attempt comes from a new process with its own open file, and whatever it locked is gone
  // when it ends. The holder has only byte 0: a range of 0 to 49 meets it, 1 to 10 does not.
  auto lockInChild = [&](int64_t offset, int64_t length, OpenMode mode) {
    return RunInChild([&] {
      OsFile f;
      if (f.Open(path, mode, kExisting) != 0) return 99;
      return f.LockRange(offset, length, 30);
    });
  };
  EXPECT_EQ(lockInChild(0, 1, kModeReadWriteShared), 33);
  EXPECT_EQ(lockInChild(0, 50, kModeReadWriteShared), 33) << "overlapping range";
  EXPECT_EQ(lockInChild(1, 10, kModeReadWriteShared), 0) << "disjoint range";
  EXPECT_EQ(lockInChild(0, 1, kModeReadShared), 33) << "a reader's lock waits too";
  // To fcntl a length of 0 means up to the end of the file, however far that is. Passed on as it
  // stands it would cover the held byte and be refused.
  EXPECT_EQ(lockInChild(0, 0, kModeReadWriteShared), 0) << "no bytes, nothing to lock";
  EXPECT_EQ(holder.LockRange(0, 1, 0), 0) << "our own lock again";
  // Byte 0 was locked twice by now, yet one unlock frees it for the child below: locks are not
  // counted.
  ASSERT_EQ(holder.UnlockRange(0, 1), 0);
  EXPECT_EQ(lockInChild(0, 1, kModeReadWriteShared), 0);
}

TEST(OsFileLock, LockFreedDuringTheWaitIsTaken) {
  TempDir dir;
  dir.Write("base.sqd", "s");
  const std::string path = dir.File("base.sqd");
  ChildProcess holder([&](ChildProcess& self) {
    OsFile f;
    if (f.Open(path, kModeReadWriteShared, kExisting) != 0 || f.LockRange(0, 1, 0) != 0) return 99;
    // Sent only once the lock is held, so the parent cannot find the range free by being early.
    self.Notify();
    self.AwaitNotice();  // the parent is about to wait for the lock
    // Gives the parent time to get into LockRange. An unlock at once could free the range before
    // the first attempt, and no waiting would be tested.
    usleep(100 * 1000);
    return f.UnlockRange(0, 1);
  });
  ASSERT_TRUE(holder.AwaitNotice());
  OsFile f;
  ASSERT_EQ(f.Open(path, kModeReadWriteShared, kExisting), 0);
  // Sent after the open, so that the holder's pause has only the lock call to cover.
  holder.Notify();
  EXPECT_EQ(f.LockRange(0, 1, 10000), 0);
  EXPECT_EQ(holder.Wait(), 0);
}

TEST(OsFileAppend, LinesOfConcurrentWritersStayWhole) {
  TempDir dir;
  const std::string path = dir.File("system.log");
  constexpr int kWriters = 8;
  constexpr int kLines = 300;
  {
    // The writers open with kExisting, so the log must be there before the first one starts. The
    // block closes this handle again.
    OsFile f;
    ASSERT_EQ(f.Open(path, kModeReadWriteShared, kCreate), 0);
  }
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because each writer needs the number it was made with, while the loop
    // variable moves on.
    writers.push_back(std::make_unique<ChildProcess>([&, w](ChildProcess&) {
      for (int i = 0; i < kLines; ++i) {
        // The file is opened anew for every line, so opens, appends and closes of the eight
        // writers mix as much as possible.
        OsFile f;
        if (f.Open(path, kModeReadWriteShared, kExisting) != 0) return 1;
        std::string line = "writer " + std::to_string(w) + " line " + std::to_string(i) + " " +
                           std::string(size_t(20 + (i * 37 + w) % 200), char('a' + w)) + "\r\n";
        if (f.Append(line.data(), line.size()) != int64_t(line.size())) return 2;
      }
      return 0;
    }));
  }
  // All writers must have ended before the file is read.
  for (auto& w : writers) EXPECT_EQ(w->Wait(), 0);

  std::string all = dir.Read("system.log");
  std::set<std::string> seen;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "unterminated tail";
    std::string line = all.substr(start, end - start);
    int w = -1, i = -1;
    // The two numbers at the start of the line are enough to build the whole expected text. A line
    // with a piece of another writer's inside fails the comparison below.
    ASSERT_EQ(sscanf(line.c_str(), "writer %d line %d", &w, &i), 2) << "mangled line: " << line;
    std::string want = "writer " + std::to_string(w) + " line " + std::to_string(i) + " " +
                       std::string(size_t(20 + (i * 37 + w) % 200), char('a' + w));
    ASSERT_EQ(line, want);
    seen.insert(line);
    start = end + 2;
  }
  // 8 * 300 = 2400 different lines. One lost because another was written over it would leave the
  // set smaller.
  EXPECT_EQ(seen.size(), size_t(kWriters * kLines));
}

TEST(OsFileErrors, ErrnoMapsOntoTheSuitesNumbers) {
  // Several causes share a number: EACCES, EPERM and EEXIST all give 5, which is why a taken name
  // and a forbidden one look alike to callers. EAGAIN gives 33, the number of a refused lock.
  const std::pair<int, int> rows[] = {{0, 0},         {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5},
                                      {EPERM, 5},     {EBADF, 6},   {EXDEV, 17},  {EAGAIN, 33}, {ENOLCK, 1},
                                      {EOPNOTSUPP, 1}, {EEXIST, 5}, {ENOSPC, 101}};
  for (auto [err, want] : rows) EXPECT_EQ(ErrnoToError(err), want) << "errno " << err;
}
