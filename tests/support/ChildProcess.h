// A forked child process for tests of what processes share (share modes,
// region locks, appends, exit codes). The child runs a function and ends
// with its result through _exit, so none of the parent's test machinery runs
// in it; two one-byte pipes let parent and child wait for each other.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

class ChildProcess {
 public:
  // Forks at once; the child runs body(*this) and _exits with its result.
  explicit ChildProcess(const std::function<int(ChildProcess&)>& body);
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Parent: the child's exit code, 128 + signal number when a signal ended
  // it, -1 when it cannot be waited for.
  int Wait();
  pid_t Pid() const { return Pid_; }

  // Either side: send one byte to the other, or wait up to timeoutMs for one
  // (false on time-out or when the other side has gone).
  void Notify();
  bool AwaitNotice(int timeoutMs = 10000);

 private:
  pid_t Pid_ = -1;
  bool IsChild = false;
  int ToChild[2] = {-1, -1};
  int ToParent[2] = {-1, -1};
  int Status = -1;
  bool Reaped = false;
};

// Runs body in a child process and returns its exit code (as Wait does).
int RunInChild(const std::function<int()>& body);

// Runs body in a child with its standard output going to a file, and gives
// back the exit code and everything written there.
int RunInChildCapturingStdout(const std::function<int()>& body, std::string& output);
