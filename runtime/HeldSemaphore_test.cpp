// The lock semaphore between real processes: one of several racing copies
// gets it, a copy killed with SIGKILL leaves a semaphore the next copy takes
// over while a live holder is refused, and nothing planted in its place
// (links, directories, special files) lets a copy run unlocked.
#include "runtime/HeldSemaphore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/ErrorCodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A child that claims the semaphore, tells the parent how it went (the claim
// as its exit code once released) and holds it until told to go on.
std::unique_ptr<ChildProcess> Holder(const std::string& path) {
  return std::make_unique<ChildProcess>([path](ChildProcess& self) {
    tHeldSemaphore lock;
    SemaphoreClaim claim = lock.Claim(path);
    self.Notify();
    self.AwaitNotice(60000);
    return int(claim);
  });
}

SemaphoreClaim ClaimInChild(const std::string& path) {
  return SemaphoreClaim(RunInChild([&] {
    tHeldSemaphore lock;
    return int(lock.Claim(path));
  }));
}

}  // namespace

TEST(HeldSemaphore, OneOfEightRacingCopiesGetsIt) {
  TempDir dir;
  const std::string path = dir.File("runmail.lck");
  std::vector<std::unique_ptr<ChildProcess>> copies;
  for (int i = 0; i < 8; ++i)
    copies.push_back(std::make_unique<ChildProcess>([&](ChildProcess& self) {
      if (!self.AwaitNotice()) return 9;
      tHeldSemaphore lock;
      SemaphoreClaim claim = lock.Claim(path);
      self.Notify();
      self.AwaitNotice();  // every copy holds (or was refused) before any lets go
      return int(claim);
    }));
  for (auto& c : copies) c->Notify();
  for (auto& c : copies) ASSERT_TRUE(c->AwaitNotice());
  for (auto& c : copies) c->Notify();
  int created = 0, refused = 0;
  for (auto& c : copies) {
    int rc = c->Wait();
    created += rc == int(SemaphoreClaim::Created);
    refused += rc == int(SemaphoreClaim::HeldElsewhere);
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, 7) << "a copy took the live holder's semaphore for a stale one";
  EXPECT_FALSE(Exists(path)) << "the holder did not remove it";
}

TEST(HeldSemaphore, KilledHoldersSemaphoreIsTakenOverLiveOneRefused) {
  TempDir dir;
  const std::string path = dir.File("runmail.lck");
  auto holder = Holder(path);
  ASSERT_TRUE(holder->AwaitNotice());
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(ClaimInChild(path), SemaphoreClaim::HeldElsewhere);

  kill(holder->Pid(), SIGKILL);
  EXPECT_EQ(holder->Wait(), 128 + SIGKILL);
  ASSERT_TRUE(Exists(path)) << "a killed copy cannot remove its semaphore";

  auto next = Holder(path);
  ASSERT_TRUE(next->AwaitNotice());
  EXPECT_EQ(ClaimInChild(path), SemaphoreClaim::HeldElsewhere) << "the copy that took over is live";
  next->Notify();
  EXPECT_EQ(next->Wait(), int(SemaphoreClaim::TakenOver));
  EXPECT_FALSE(Exists(path));

  // An empty semaphore made by another program (or an older copy) that
  // holds no lock counts as stale too, also in another letter case.
  for (const char* left : {"runmail.lck", "RUNMAIL.LCK"}) {
    dir.Write(left, "");
    tHeldSemaphore lock;
    EXPECT_EQ(lock.Claim(path), SemaphoreClaim::TakenOver) << left;
    lock.Release();
    EXPECT_FALSE(Exists(dir.File(left))) << left;
  }
}

TEST(HeldSemaphore, ReleaseLeavesAReplacementAlone) {
  TempDir dir;
  const std::string path = dir.File("runmail.lck");
  tHeldSemaphore lock;
  ASSERT_EQ(lock.Claim(path), SemaphoreClaim::Created);
  // The operator removed it by hand, and another copy made its own.
  ASSERT_EQ(unlink(path.c_str()), 0);
  auto other = Holder(path);
  ASSERT_TRUE(other->AwaitNotice());
  lock.Release();
  EXPECT_TRUE(Exists(path)) << "released the other copy's semaphore";
  other->Notify();
  EXPECT_EQ(other->Wait(), int(SemaphoreClaim::Created));
}

TEST(HeldSemaphore, NothingPlantedInItsPlaceLetsACopyRunUnlocked) {
  TempDir dir;
  dir.Write("target", "precious");
  struct Row {
    const char* what;
    std::function<int(const std::string&)> plant;
    int wantError;
  } rows[] = {
      {"dangling link", [&](const std::string& p) { return symlink(dir.File("nowhere").c_str(), p.c_str()); }, 5},
      {"link to a file", [&](const std::string& p) { return symlink(dir.File("target").c_str(), p.c_str()); }, 5},
      {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0700); }, 5},
      {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600); }, 5},
  };
  for (const Row& row : rows) {
    std::string path = dir.File(std::string("lock-") + row.what);
    ASSERT_EQ(row.plant(path), 0) << row.what;
    tHeldSemaphore lock;
    SemaphoreClaim got = lock.Claim(path);
    EXPECT_EQ(got, SemaphoreClaim::Unusable) << row.what << ": got claim " << int(got);
    EXPECT_EQ(lock.Error, row.wantError) << row.what;
    EXPECT_FALSE(lock.Held()) << row.what;
    lock.Release();
    EXPECT_TRUE(Exists(path)) << row.what << " was removed";
  }
  EXPECT_FALSE(Exists(dir.File("nowhere"))) << "the dangling link's target was created";
  EXPECT_EQ(dir.Read("target"), "precious");

  tHeldSemaphore lock;
  EXPECT_EQ(lock.Claim(dir.File("missing/runmail.lck")), SemaphoreClaim::Unusable);
  EXPECT_EQ(lock.Error, kErrPathNotFound);
}

// A semaphore of a copy running under another user, which this one may read
// but not write: a live holder is refused as usual, a stale one cannot be
// taken over and is reported.
TEST(HeldSemaphore, OtherUsersSemaphoreIsRefusedWhileHeld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string path = dir.File("runmail.lck");
  auto asNobody = [&] {
    return RunInChild([&] {
      if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 90;
      tHeldSemaphore lock;
      SemaphoreClaim claim = lock.Claim(path);
      return int(claim) * 10 + (claim == SemaphoreClaim::Unusable ? lock.Error : 0);
    });
  };
  tHeldSemaphore mine;
  ASSERT_EQ(mine.Claim(path), SemaphoreClaim::Created);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(asNobody(), int(SemaphoreClaim::HeldElsewhere) * 10);
  // Left behind (this copy "dies" without removing it): not ours to take over.
  int fd = open(dir.File("stale").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  mine.Release();
  ASSERT_EQ(rename(dir.File("stale").c_str(), path.c_str()), 0);
  EXPECT_EQ(asNobody(), int(SemaphoreClaim::Unusable) * 10 + kErrAccessDenied);
}
