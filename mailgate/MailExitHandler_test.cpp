// The end of a qormail run, in child processes: FatalError's report and exit
// code, registered cleanups, and the lock semaphore removed only by the copy
// that created it.
#include "mailgate/MailExitHandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "mailgate/FatalError.h"
#include "mailgate/MailOptions.h"
#include "runtime/Config.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Called inside the child process, so the parent's configuration stays untouched. It must run
// before the lock is claimed, because the semaphore directory comes from this setup.
void UseSystem(const TempDir& t) {
  AllocateConfiguration();
  Configuration().Ra->SystemPath.Set(t.Path());
  BuildFileNameTable();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

TEST(MailExitHandler, FatalErrorReportsRunsCleanupsAndDropsOwnLock) {
  TempDir t;
  std::string out;
  int rc = RunInChildCapturingStdout(
      [&] {
        UseSystem(t);
        InstallMailExitHandler();
        int error = 0;
        // Returning 1 keeps a failed claim apart from the 255 that FatalError is expected to give.
        if (ClaimMailLock(error) != SemaphoreClaim::Created) return 1;
        RegisterMailCleanup([&] { t.Write("first", ""); });
        int second = RegisterMailCleanup([&] { t.Write("dropped", ""); });
        UnregisterMailCleanup(second);
        FatalError("Unable to read article database");
      },
      out);
  EXPECT_EQ(rc, 255);
  // The bullet is written as byte 254 and expected here as the three UTF-8 bytes of the black
  // square.
  EXPECT_EQ(out, "\n \xE2\x96\xA0 Fatal error occured!\n \xE2\x96\xA0 Unable to read article database\n");
  EXPECT_TRUE(Exists(t.File("first"))) << "registered cleanup did not run";
  EXPECT_FALSE(Exists(t.File("dropped"))) << "unregistered cleanup ran";
  EXPECT_FALSE(Exists(t.File(kLockSemaphore))) << "own lock left behind";
}

TEST(MailExitHandler, LockOfAnotherCopyStays) {
  TempDir t;
  // The lock file exists beforehand and the child never claims it, so its exit handler holds
  // nothing to release.
  t.Write(kLockSemaphore, "");
  int rc = RunInChild([&]() -> int {
    UseSystem(t);
    InstallMailExitHandler();
    // A plain exit must also pass through the handler and keep its own code, hence a value unlike
    // 255.
    std::exit(250);
  });
  EXPECT_EQ(rc, 250);
  EXPECT_TRUE(Exists(t.File(kLockSemaphore))) << "removed the lock of another copy";
}

TEST(MailExitHandler, ClientQuitHooksRunOnceSmtpFirst) {
  TempDir t;
  int rc = RunInChild([&] {
    UseSystem(t);
    InstallMailExitHandler();
    // Registered first but expected to run second. It appends to what is there while the SMTP hook
    // overwrites, so the wrong order would leave only "smtp ". The exception also shows that one
    // failing hook does not stop the next.
    SetPop3QuitHook([&] { t.Write("order", t.Read("order") + "pop3 "); });
    SetSmtpQuitHook([&] {
      t.Write("order", "smtp ");
      throw std::runtime_error("server gone");  // swallowed
    });
    MailExitHandler();
    MailExitHandler();  // a second call does nothing
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(t.Read("order"), "smtp pop3 ");
}
