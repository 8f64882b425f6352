// How a program ends: handlers run at every normal end (std::atexit), the
// fault signals turned into the run-time fault numbers of the error table,
// and the stop signals (SIGTERM, SIGINT, SIGHUP) delivered as an ordinary
// call on a thread of their own.
#pragma once

#include <signal.h>

#include <cstdint>

using ExitHandler = void (*)();
// Runs handler when the program ends through exit() or by returning from
// main (also after a fault, see below); the last one added runs first.
void AddExitHandler(ExitHandler handler);

// Ends the process through exit(code), from whichever thread asks first. A
// thread that asks while the process is already ending (a stop request
// during a normal end, say) waits for that end instead: two exit() calls at
// once would run the exit handlers twice, concurrently.
[[noreturn]] void EndProcess(int code);
// True once a thread has called EndProcess.
bool ProcessEnding();

// Fault numbers of the error table: 216 protection fault (SIGSEGV, SIGBUS,
// SIGILL), 200 division by zero, 215 arithmetic overflow, 205/206/207 the
// floating-point faults, 203 memory exhausted (an uncaught allocation
// failure), 217 any other uncaught exception.
int FaultNumberOf(int signal, int code);

using FaultCallback = void (*)(int faultNumber, uintptr_t address);
// Installs the fault handlers. On a fault the callback gets the fault number
// and the code address where it happened; then the process ends through
// exit(faultNumber), so the exit handlers run and the fault number is the
// exit code. A fault inside that path, or a path that hangs for 10 seconds,
// ends the process at once with the same number.
void InstallFaultHandlers(FaultCallback callback);
// A stack of its own for the fault handlers of the calling thread, so that a
// stack overflow there is still reported; the main thread gets one from
// InstallFaultHandlers, other threads hold one of these while they run.
class ThreadFaultStack {
 public:
  ThreadFaultStack();
  ~ThreadFaultStack();
  ThreadFaultStack(const ThreadFaultStack&) = delete;
  ThreadFaultStack& operator=(const ThreadFaultStack&) = delete;

 private:
  void* Memory = nullptr;
};

// The fault that is ending the process, 0 during a normal end; the address
// as given to the callback.
int ProcessFaultNumber();
uintptr_t ProcessFaultAddress();

using StopCallback = void (*)(int signal);
// SIGTERM, SIGINT and SIGHUP are blocked in the calling thread (and so in
// every thread it starts later) and taken by a dedicated thread with sigwait,
// which calls callback(signal) for each one - an ordinary call, so the
// callback may set flags, log, or end the program with exit(). Call it on the
// main thread before any other thread starts. 0 or an error number.
int InstallStopSignals(StopCallback callback);

// Holds back stop requests while a step runs that must not be cut in half
// (writing a spool entry, posting a message and marking it delivered). A
// request that arrives meanwhile goes to the stop callback when the last
// holder goes, on that holder's thread. The stop signals are also blocked in
// the holder's thread for the time, for programs that take them without
// InstallStopSignals.
class DeferStop {
 public:
  DeferStop();
  ~DeferStop();
  DeferStop(const DeferStop&) = delete;
  DeferStop& operator=(const DeferStop&) = delete;

 private:
  sigset_t Saved;
  bool Blocked = false;
};

// A send to a closed peer becomes an error code instead of a death.
void IgnoreBrokenPipe();

// For a freshly forked child before exec: default dispositions for the
// signals handled here and nothing blocked (posix_spawn callers set the same
// with POSIX_SPAWN_SETSIGMASK / POSIX_SPAWN_SETSIGDEF).
void ResetSignalsForChild();
