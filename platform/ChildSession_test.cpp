// Session children: what crosses into the child (one descriptor, blocking
// or not as the parent left it, /dev/null for input and output, a session
// of its own, the working directory) and how its end is told: exit code,
// signal, a program that is not there.
#include "platform/ChildSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/TempDir.h"

namespace {

ChildEnd RunShell(const std::string& script, const std::string& workDir = "", int inherited = -1) {
  ChildSessionRequest r;
  r.Program = "/bin/sh";
  r.Arguments = {"-c", script};
  r.WorkDir = workDir;
  r.InheritedDescriptor = inherited;
  pid_t pid = -1;
  EXPECT_EQ(StartChildSession(r, pid), 0);
  return WaitForChild(pid);
}

TEST(ChildSession, EndsAreToldApart) {
  struct Case {
    const char* Script;
    ChildEnd::Kind How;
    int Code, Result;
  } cases[] = {
      {"exit 0", ChildEnd::Kind::Exited, 0, 0},
      {"exit 7", ChildEnd::Kind::Exited, 7, 7},
      {"exit 255", ChildEnd::Kind::Exited, 255, 255},
      {"kill -9 $$", ChildEnd::Kind::Signaled, 9, 137},
      {"kill -TERM $$", ChildEnd::Kind::Signaled, 15, 143},
  };
  for (const Case& c : cases) {
    ChildEnd e = RunShell(c.Script);
    EXPECT_EQ(int(e.How), int(c.How)) << c.Script;
    EXPECT_EQ(e.Code, c.Code) << c.Script;
    EXPECT_EQ(e.ResultCode(), c.Result) << c.Script;
  }
}

TEST(ChildSession, EndIsSeenEvenWhenChildSignalsWereIgnored) {
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &old);
  ChildEnd e = RunShell("exit 3");
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(int(e.How), int(ChildEnd::Kind::Exited));
  EXPECT_EQ(e.Code, 3);
}

TEST(ChildSession, WaitGivesUpWhenAskedToStop) {
  ChildSessionRequest r;
  r.Program = "/bin/sleep";
  r.Arguments = {"30"};
  pid_t pid = -1;
  ASSERT_EQ(StartChildSession(r, pid), 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  ChildEnd e = WaitForChild(pid, [until] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_EQ(int(e.How), int(ChildEnd::Kind::Running));
  EXPECT_EQ(e.ResultCode(), -1);
  kill(pid, SIGTERM);
  // An end that comes while waiting is seen at once, not at the next look.
  auto before = std::chrono::steady_clock::now();
  e = WaitForChild(pid, [] { return false; });
  EXPECT_EQ(int(e.How), int(ChildEnd::Kind::Signaled));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(90));
}

TEST(ChildSession, MissingProgramIsAFailedStart) {
  ChildSessionRequest r;
  r.Program = "/nonexistent/QORBBS.EXE";
  pid_t pid = -1;
  EXPECT_EQ(StartChildSession(r, pid), ENOENT);
}

TEST(ChildSession, OnlyTheHandedDescriptorCrosses) {
  TempDir dir;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // The other pair is left inheritable, as descriptors the server was
  // itself started with may be.
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  std::string me = std::to_string(pair[1]);
  std::string script =
      "ls /proc/$$/fd > fds; s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1); echo \"$s\" > std; "
      "echo hello >&" + me + "; cat /proc/$$/stat > stat; pwd > cwd";
  ChildEnd e = RunShell(script, dir.Path(), pair[1]);
  EXPECT_EQ(e.ResultCode(), 0);

  // The descriptor stays close-on-exec in the parent.
  EXPECT_NE(fcntl(pair[1], F_GETFD) & FD_CLOEXEC, 0);
  char buf[16] = {};
  EXPECT_EQ(read(pair[0], buf, 6), 6);
  EXPECT_EQ(std::string(buf, 6), "hello\n");

  std::string fds = dir.Read("fds");
  // The shell's own descriptors: 0, 1, 2, the handed one, and one it opened
  // for the listing itself; neither end of the other pair.
  EXPECT_NE(fds.find(me + "\n"), std::string::npos) << fds;
  EXPECT_EQ(("\n" + fds).find("\n" + std::to_string(other[0]) + "\n"), std::string::npos) << fds;
  EXPECT_EQ(("\n" + fds).find("\n" + std::to_string(other[1]) + "\n"), std::string::npos) << fds;
  EXPECT_EQ(dir.Read("std"), "/dev/null\n/dev/null\n");
  // Field 6 of /proc/PID/stat is the session id: the child's own pid.
  std::string stat = dir.Read("stat");
  std::string pid = stat.substr(0, stat.find(' '));
  std::string rest = stat.substr(stat.rfind(')') + 2);
  std::string fields[4];
  size_t at = 0;
  for (std::string& f : fields) {
    size_t end = rest.find(' ', at);
    f = rest.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_EQ(fields[3], pid) << stat;
  char real[4096];
  ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
  EXPECT_EQ(dir.Read("cwd"), std::string(real) + "\n");
  for (int fd : {pair[0], pair[1], other[0], other[1]}) close(fd);
}

TEST(ChildSession, MissingWorkDirLeavesTheParentsDirectory) {
  TempDir dir;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ChildEnd e = RunShell("pwd > " + dir.File("cwd"), dir.File("not-there"));
  EXPECT_EQ(e.ResultCode(), 0);
  EXPECT_EQ(dir.Read("cwd"), std::string(here) + "\n");
}

}  // namespace
