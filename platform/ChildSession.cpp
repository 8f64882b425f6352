// Starting and waiting for session children with posix_spawn.
#include "platform/ChildSession.h"

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace {

// A child whose end nobody may wait for is the same as one that never
// started: with SIGCHLD ignored (or SA_NOCLDWAIT) the kernel reaps it and
// waitpid fails. The default disposition keeps every child's end readable.
void KeepChildEndsWaitable() {
  struct sigaction old {};
  if (::sigaction(SIGCHLD, nullptr, &old) != 0) return;
  if (old.sa_handler == SIG_IGN || (old.sa_flags & SA_NOCLDWAIT) != 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGCHLD, &dfl, nullptr);
  }
}

// The spawn attributes and file actions, released whatever happens.
struct SpawnSetup {
  posix_spawnattr_t Attr;
  posix_spawn_file_actions_t Actions;
  SpawnSetup() {
    posix_spawnattr_init(&Attr);
    posix_spawn_file_actions_init(&Actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

int StartChildSession(const ChildSessionRequest& request, pid_t& pid) {
  KeepChildEndsWaitable();
  SpawnSetup s;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  int rc = posix_spawnattr_setflags(&s.Attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.Attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.Attr, &all);

  if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&s.Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (rc == 0 && ::isatty(STDERR_FILENO))
    rc = posix_spawn_file_actions_addopen(&s.Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // dup2 onto itself clears close-on-exec in the child; the parent's flag stays.
  const int kept = request.InheritedDescriptor;
  if (rc == 0 && kept >= 0) rc = posix_spawn_file_actions_adddup2(&s.Actions, kept, kept);
  // Descriptors the parent was itself given without close-on-exec (by the
  // shell or service manager that started it) are closed in the child too:
  // only the handed one crosses. Closing a number that is not open is no error.
  for (int fd = STDERR_FILENO + 1; rc == 0 && fd < kept; ++fd) rc = posix_spawn_file_actions_addclose(&s.Actions, fd);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.Actions, std::max(kept + 1, STDERR_FILENO + 1));
  // A working directory that is not there leaves the child in the parent's.
  if (rc == 0 && !request.WorkDir.empty() && IsDirectory(request.WorkDir))
    rc = posix_spawn_file_actions_addchdir_np(&s.Actions, request.WorkDir.c_str());
  if (rc != 0) return rc;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.Program.c_str()));
  for (const std::string& a : request.Arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return posix_spawn(&pid, request.Program.c_str(), &s.Actions, &s.Attr, argv.data(), environ);
}

int ChildEnd::ResultCode() const {
  switch (How) {
    case Kind::Exited: return Code;
    case Kind::Signaled: return 128 + Code;
    case Kind::Lost:
    case Kind::Running: break;
  }
  return -1;
}

namespace {

ChildEnd Reap(pid_t pid, int options) {
  ChildEnd end;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, options);
  } while (r < 0 && errno == EINTR);
  if (r == 0) {
    end.How = ChildEnd::Kind::Running;
  } else if (r < 0) {
    end.How = ChildEnd::Kind::Lost;
    end.Code = errno;
  } else if (WIFSIGNALED(status)) {
    end.How = ChildEnd::Kind::Signaled;
    end.Code = WTERMSIG(status);
  } else {
    end.How = ChildEnd::Kind::Exited;
    end.Code = WEXITSTATUS(status);
  }
  return end;
}

// A descriptor that becomes readable when the process ends.
struct ProcessHandle {
  int Fd;
  explicit ProcessHandle(pid_t pid) : Fd(int(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessHandle() {
    if (Fd >= 0) ::close(Fd);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
};

}  // namespace

ChildEnd WaitForChild(pid_t pid) { return Reap(pid, 0); }

ChildEnd WaitForChild(pid_t pid, const std::function<bool()>& stop) {
  constexpr int kStopLookMs = 100;
  ProcessHandle process(pid);
  for (;;) {
    ChildEnd end = Reap(pid, WNOHANG);
    if (end.How != ChildEnd::Kind::Running || stop()) return end;
    if (process.Fd >= 0) {
      pollfd p{process.Fd, POLLIN, 0};
      ::poll(&p, 1, kStopLookMs);
    } else {
      ::usleep(kStopLookMs * 1000 / 4);  // no process descriptors on this kernel: look more often
    }
  }
}
