/*
 * Forks in the constructor, runs the body in the child and lets the parent carry on with the
 * object. IsChild decides which pipe ends a side uses for its one-byte notices. Wait reaps the
 * child once and keeps the decoded status for later calls. The two helpers at the end fork and
 * wait in one call.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

ChildProcess::ChildProcess(const std::function<int(ChildProcess&)>& body) {
  if (pipe2(ToChild, O_CLOEXEC) != 0 || pipe2(ToParent, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Text still buffered here would be copied into the child and printed a second time by its own
  // flush.
  std::fflush(nullptr);
  Pid_ = fork();
  if (Pid_ < 0) throw std::runtime_error("fork failed");
  if (Pid_ == 0) {
    IsChild = true;
    // Each side drops the ends it does not use, so a read meets end of file once the other side
    // has gone.
    close(ToChild[1]);
    close(ToParent[0]);
    int rc = body(*this);
    std::fflush(nullptr);
    _exit(rc & 0xFF);
  }
  close(ToChild[0]);
  close(ToParent[1]);
}

ChildProcess::~ChildProcess() {
  if (!IsChild && !Reaped && Pid_ > 0) {
    kill(Pid_, SIGKILL);
    Wait();
  }
  for (int fd : {ToChild[0], ToChild[1], ToParent[0], ToParent[1]})
    if (fd >= 0) close(fd);
}

int ChildProcess::Wait() {
  if (!Reaped) {
    int status = 0;
    pid_t r;
    do {
      r = waitpid(Pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != Pid_) return -1;
    Reaped = true;
    // A child ended by signal 9 gives 128 + 9 = 137.
    Status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }
  return Status;
}

void ChildProcess::Notify() {
  char c = 'x';
  ssize_t n = write(IsChild ? ToParent[1] : ToChild[1], &c, 1);
  (void)n;
}

bool ChildProcess::AwaitNotice(int timeoutMs) {
  pollfd p{IsChild ? ToChild[0] : ToParent[0], POLLIN, 0};
  if (poll(&p, 1, timeoutMs) != 1) return false;
  char c;
  return read(p.fd, &c, 1) == 1;
}

int RunInChild(const std::function<int()>& body) {
  ChildProcess child([&](ChildProcess&) { return body(); });
  return child.Wait();
}

int RunInChildCapturingStdout(const std::function<int()>& body, std::string& output) {
  char path[] = "/tmp/qorstdout.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ChildProcess child([&](ChildProcess&) {
    dup2(fd, STDOUT_FILENO);
    return body();
  });
  int rc = child.Wait();
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  output = s.str();
  unlink(path);
  return rc;
}
