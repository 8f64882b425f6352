// ConsoleKeys on a pseudo-terminal: single keys without Enter, Escape told
// apart from cursor keys, the terminal mode restored; nothing on a pipe.
#include "platform/Keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>

namespace {

// Both ends of a pseudo-terminal: what is written to Master arrives as keyboard input on Slave.
// When a step of the set-up fails Slave stays -1, so each test checks it first. O_NOCTTY keeps the
// pair from becoming the test process's controlling terminal.
struct Pty {
  int Master = -1;
  int Slave = -1;
  Pty() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) return;
    Slave = ::open(::ptsname(Master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (Slave >= 0) ::close(Slave);
    if (Master >= 0) ::close(Master);
  }
  void Type(const std::string& keys) const { ASSERT_EQ(::write(Master, keys.data(), keys.size()), ssize_t(keys.size())); }
};

// Waits until the slave side can read (the pty passes bytes on asynchronously).
void Settle(int fd) {
  // Gives up after two seconds without reporting it; the caller's own expectations then fail.
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, 2000);
}

TEST(ConsoleKeys, KeysWithoutEnterAndTheModeComesBack) {
  Pty pty;
  ASSERT_GE(pty.Slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.Slave, &before), 0);
  // The terminal has to start in canonical mode, or the comparison after the block would prove
  // nothing.
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    // The inner block ends this object's life before the mode is read again.
    ConsoleKeys keys(pty.Slave);
    ASSERT_TRUE(keys.IsTerminal());
    EXPECT_FALSE(keys.KeyPressed());
    EXPECT_EQ(keys.ReadKey(), -1);
    struct Case {
      const char* Typed;
      // For "\x1b[15~" ReadKey takes '[' as introducer, passes over '1' and '5' (below 0x40) and
      // stops at '~' (0x7E). The closing "q" shows that no byte of a sequence is left to be taken
      // for a key.
      int Want;
    } cases[] = {{"x", 'x'}, {"\x1b", kKeyEscape}, {"\x1b[A", kKeySpecial},
                 {"\x1b[15~", kKeySpecial}, {"\x1bOP", kKeySpecial}, {"q", 'q'}};
    for (const Case& tc : cases) {
      pty.Type(tc.Typed);
      Settle(pty.Slave);
      EXPECT_TRUE(keys.KeyPressed()) << tc.Typed + 1;
      EXPECT_EQ(keys.ReadKey(), tc.Want) << "typed \\x" << std::hex << int(tc.Typed[0]) << tc.Typed + 1;
      EXPECT_FALSE(keys.KeyPressed()) << "a key must be read whole";
    }
    termios during{};
    ::tcgetattr(pty.Slave, &during);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C must still stop the program";
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.Slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // The constructor also sets VMIN to 0, which the comparison of c_lflag would not notice.
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(ConsoleKeys, ModeIsRestoredWhenTheProcessExits) {
  Pty pty;
  ASSERT_GE(pty.Slave, 0);
  pid_t child = ::fork();
  if (child == 0) {
    // With no destructor run, only the atexit handler can restore the mode, so the child must
    // leave through exit and not _exit. The mode belongs to the terminal, so the parent sees the
    // result through its own descriptor.
    static ConsoleKeys* keys = new ConsoleKeys(pty.Slave);  // never destroyed
    (void)keys;
    ::exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.Slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

// Three processes take part: the test, a session leader standing in for the shell, and its
// background job. The job's verdict travels up as an exit status through both waits.
TEST(ConsoleKeys, BackgroundJobLeavesTheTerminalAlone) {
  Pty pty;
  ASSERT_GE(pty.Slave, 0);
  const std::string slaveName = ::ptsname(pty.Master);
  pid_t leader = ::fork();
  if (leader == 0) {
    // A session of its own with the pty as controlling terminal, as a shell has.
    ::setsid();
    int tty = ::open(slaveName.c_str(), O_RDWR);
    if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(10);
    pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);  // a background job: not the terminal's foreground group
      // The terminal's foreground group is still the leader's, so the constructor must return
      // before tcsetattr, which would stop a background job with SIGTTOU.
      ConsoleKeys keys(tty);
      ::_exit(keys.IsTerminal() ? 1 : 0);
    }
    int status = 0;
    // WUNTRACED makes the wait return for a stopped job too; without it the leader would hang.
    if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(11);
    if (WIFSTOPPED(status)) {
      ::kill(job, SIGKILL);
      ::_exit(12);  // it touched the terminal and was stopped for it
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 13);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(leader, &status, 0), leader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 took the terminal, 12 was stopped by it, 10/11/13 set-up failed";
}

TEST(ConsoleKeys, NotATerminalMeansNoKeys) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A byte is waiting, so the false and -1 below come from the missing terminal and not from an
  // empty pipe.
  ASSERT_EQ(::write(fds[1], "\x1b", 1), 1);
  {
    ConsoleKeys keys(fds[0]);
    EXPECT_FALSE(keys.IsTerminal());
    EXPECT_FALSE(keys.KeyPressed());
    EXPECT_EQ(keys.ReadKey(), -1);
  }
  char b = 0;
  EXPECT_EQ(::read(fds[0], &b, 1), 1) << "input that is not a terminal is left alone";
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
