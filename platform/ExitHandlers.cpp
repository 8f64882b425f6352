/*
 * Turns fatal faults and stop requests into an orderly end of the process. Fault signals and
 * uncaught exceptions both reach EndWithFault, which records number and address in globals, calls
 * the fault callback and leaves through exit. Stop signals are blocked and collected by a detached
 * thread that hands them to DeliverStop; while a DeferStop exists the signal is parked in
 * gPendingStop and the last holder passes it on. InstallStopSignals has to run before other
 * threads start, because they inherit its signal mask.
 */
#include "platform/ExitHandlers.h"

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "platform/OsFile.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr unsigned kFaultWatchdogSeconds = 10;

std::atomic<FaultCallback> gFaultCallback{nullptr};
std::atomic<StopCallback> gStopCallback{nullptr};
volatile sig_atomic_t gFaultNumber = 0;
std::atomic<uintptr_t> gFaultAddress{0};
std::atomic<bool> gStopThreadRunning{false};

// Stop requests held back by DeferStop.
std::mutex gDeferLock;
int gDeferCount = 0;
int gPendingStop = 0;

void DeliverStop(int sig) {
  {
    std::lock_guard<std::mutex> hold(gDeferLock);
    if (gDeferCount > 0) {
      // There is one slot, so when SIGINT and then SIGTERM arrive during a hold, only SIGTERM is
      // passed on.
      gPendingStop = sig;
      return;
    }
  }
  // The lock is released before this call, because the callback may end the process or use
  // DeferStop itself.
  if (StopCallback cb = gStopCallback.load()) cb(sig);
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

// The main thread's handlers run on a stack of their own, so that a stack
// overflow can still be reported.
alignas(16) char gAltStack[64 * 1024];

// For SIGSEGV and SIGBUS si_addr is the memory address that was touched, so the program counter
// from the saved context is preferred and si_addr is only the fallback.
uintptr_t CodeAddress(siginfo_t* info, void* context) {
#if defined(__x86_64__)
  if (context) return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  if (context) return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#endif
  return info ? uintptr_t(info->si_addr) : 0;
}

// Uses _exit because the exit handlers may be the very thing that hangs.
void WatchdogExpired(int) { _exit(gFaultNumber & 0xFF); }

[[noreturn]] void EndWithFault(int fault, uintptr_t address) {
  if (gFaultNumber != 0) _exit(gFaultNumber & 0xFF);  // a fault while reporting one
  // Set before the callback runs, so that a second fault, the watchdog and the exit handlers can
  // all see the number.
  gFaultNumber = fault;
  gFaultAddress = address;
  struct sigaction sa {};
  sa.sa_handler = WatchdogExpired;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(kFaultWatchdogSeconds);
  if (FaultCallback cb = gFaultCallback.load()) cb(fault, address);
  std::exit(fault & 0xFF);
}

void FaultSignal(int sig, siginfo_t* info, void* context) {
  EndWithFault(FaultNumberOf(sig, info ? info->si_code : 0), CodeAddress(info, context));
}

void UncaughtException() {
  int fault = 217;
  if (std::exception_ptr e = std::current_exception()) {
    // Rethrowing is the way to learn the type: bad_alloc and classes derived from it give 203,
    // everything else keeps 217.
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      fault = 203;
    } catch (...) {
    }
  }
  EndWithFault(fault, uintptr_t(__builtin_return_address(0)));
}

}  // namespace

void AddExitHandler(ExitHandler handler) { std::atexit(handler); }

namespace {
std::atomic<bool> gEnding{false};
}  // namespace

void EndProcess(int code) {
  // The first caller gets false from the exchange and goes on to exit; later ones loop, since
  // pause returns after each handled signal.
  if (gEnding.exchange(true))
    for (;;) pause();
  std::exit(code);
}

bool ProcessEnding() { return gEnding.load(); }

int FaultNumberOf(int signal, int code) {
  if (signal != SIGFPE) return 216;
  switch (code) {
    case FPE_INTDIV:
    case FPE_FLTDIV: return 200;
    case FPE_INTOVF: return 215;
    case FPE_FLTOVF: return 205;
    case FPE_FLTUND: return 206;
    default: return 207;
  }
}

void InstallFaultHandlers(FaultCallback callback) {
  gFaultCallback = callback;
  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  // An alternate stack belongs to the calling thread alone, which is why other threads need a
  // ThreadFaultStack.
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = FaultSignal;
  // SA_NODEFER lets a second fault inside the report reach EndWithFault,
  // which then ends the process at once instead of the kernel killing it.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFaultSignals) sigaction(sig, &sa, nullptr);
  std::set_terminate(UncaughtException);
}

constexpr size_t kFaultStackSize = 64 * 1024;

ThreadFaultStack::ThreadFaultStack() {
  Memory = std::malloc(kFaultStackSize);
  if (!Memory) return;
  stack_t ss{};
  ss.ss_sp = Memory;
  ss.ss_size = kFaultStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    std::free(Memory);
    Memory = nullptr;
  }
}

// The stack is disabled before its memory is freed, or a later fault would run on freed memory.
// Since sigaltstack acts on the calling thread, the object must be destroyed on the thread that
// made it.
ThreadFaultStack::~ThreadFaultStack() {
  if (!Memory) return;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, nullptr);
  std::free(Memory);
}

int ProcessFaultNumber() { return gFaultNumber; }
uintptr_t ProcessFaultAddress() { return gFaultAddress; }

int InstallStopSignals(StopCallback callback) {
  gStopCallback = callback;
  // A second call only swaps the callback; the thread already running loads it afresh for each
  // signal.
  if (gStopThreadRunning.exchange(true)) return 0;
  sigset_t set = StopSignalSet();
  // Blocking comes before the thread is made, so it inherits the mask that sigwait needs.
  int r = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (r != 0) {
    gStopThreadRunning = false;
    return ErrnoToError(r);
  }
  try {
    std::thread([set] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        DeliverStop(sig);
      }
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    gStopThreadRunning = false;
    return 8;
  }
  return 0;
}

DeferStop::DeferStop() {
  {
    std::lock_guard<std::mutex> hold(gDeferLock);
    ++gDeferCount;
  }
  sigset_t set = StopSignalSet();
  Blocked = pthread_sigmask(SIG_BLOCK, &set, &Saved) == 0;
}

// The mask is restored before the callback, which may never return. Nested holders unwind in
// order: an inner one restores a mask in which the signals are still blocked.
DeferStop::~DeferStop() {
  int pending = 0;
  {
    std::lock_guard<std::mutex> hold(gDeferLock);
    if (--gDeferCount == 0) std::swap(pending, gPendingStop);
  }
  if (Blocked) pthread_sigmask(SIG_SETMASK, &Saved, nullptr);
  if (pending != 0)
    if (StopCallback cb = gStopCallback.load()) cb(pending);
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

// Exec resets caught signals by itself, but ignored ones such as SIGPIPE and the blocked mask
// would carry over into the new program. Unblocking comes last, so a signal arriving meanwhile
// meets the default action.
void ResetSignalsForChild() {
  for (int sig : kFaultSignals) signal(sig, SIG_DFL);
  for (int sig : kStopSignals) signal(sig, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}
