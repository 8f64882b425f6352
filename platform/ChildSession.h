// Child processes that run as sessions of their own: the BBS node programs
// the server starts for its callers. One descriptor (the caller's socket)
// crosses into the child; everything else the parent holds is close-on-exec,
// and the inherited descriptor loses its close-on-exec flag in the child
// only, so two starts on two threads never race for each other's socket.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildSessionRequest {
  std::string Program;                 // path of the program to run
  std::vector<std::string> Arguments;  // argv[1..]; argv[0] is Program
  std::string WorkDir;                 // start directory; empty: the parent's own
  int InheritedDescriptor = -1;        // kept open (same number) in the child; -1: none
};

// Starts the child: its own session, an empty signal mask, default signal
// dispositions, /dev/null as standard input and output (standard error too
// when the parent's is a terminal, which may be a status screen). Returns 0
// and the child's pid, or the errno of the failed start (a missing program
// is ENOENT).
int StartChildSession(const ChildSessionRequest& request, pid_t& pid);

// How a child ended.
struct ChildEnd {
  enum class Kind { Exited, Signaled, Lost, Running } How = Kind::Lost;
  int Code = 0;  // exit code, signal number, or errno when it could not be waited for
  // The result as one number: the exit code, 128 + the signal, -1 when lost
  // (or still running).
  int ResultCode() const;
};

// Waits without limit for the child to end (retrying on interrupts).
ChildEnd WaitForChild(pid_t pid);
// The same, but gives up (How = Running, the child not reaped) as soon as
// stop() is true; stop is asked about every 100 ms.
ChildEnd WaitForChild(pid_t pid, const std::function<bool()>& stop);
