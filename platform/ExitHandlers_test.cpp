// Fault and stop signals in real child processes: the fault number becomes
// the exit code after the callback and the exit handlers have run.
#include "platform/ExitHandlers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// The sanitizers must let our own fault handlers take the signals.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allow_user_segv_handler=1:handle_segv=1";
}

namespace {

std::string gReportPath;

// Opens and closes the file for each line, so that what was reported is on file even if the
// process dies right afterwards.
void AppendReport(const std::string& text) {
  FILE* f = std::fopen(gReportPath.c_str(), "a");
  if (!f) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// Writes whether an address was given rather than its value, which differs between builds and
// runs.
void RecordFault(int fault, uintptr_t address) {
  AppendReport("fault " + std::to_string(fault) + (address ? " at code" : " no address") + "\n");
}

void RecordExit() { AppendReport("exit handler\n"); }

// Exit code 42 shows that the callback ended the child, as the test bodies return other numbers.
void StopRequested(int sig) {
  AppendReport("stop " + std::to_string(sig) + "\n");
  std::exit(42);
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int TouchBadAddress() {
  // The address comes through a volatile so the optimiser cannot see it.
  volatile uintptr_t address = 16;
  // Address 16 lies in the first page, which is normally unmapped, so the read raises SIGSEGV.
  return *reinterpret_cast<volatile int*>(address);
}

// The volatile divisor keeps the division at run time; on x86, 1000 / 0 raises SIGFPE with
// FPE_INTDIV, which becomes 200.
__attribute__((noinline, no_sanitize("undefined"))) int DivideBy(int divisor) {
  volatile int d = divisor;
  return 1000 / d;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(ExitHandlers, FaultsEndWithTheirFaultNumberAfterTheHandlers) {
  struct Row {
    const char* what;
    int (*provoke)();
    int want;
  } rows[] = {
      {"protection fault", [] { return TouchBadAddress(); }, 216},
      {"division by zero", [] { return DivideBy(0); }, 200},
      {"allocation failure", [] { throw std::bad_alloc(); return 0; }, 203},
      {"other uncaught exception", [] { throw std::runtime_error("x"); return 0; }, 217},
  };
  // Each provocation ends its process, so every row gets a child and a report file of its own.
  for (const Row& row : rows) {
    TempDir dir;
    gReportPath = dir.File("report.txt");
    int code = RunInChild([&] {
      InstallFaultHandlers(RecordFault);
      AddExitHandler(RecordExit);
      // An exception must leave the child uncaught, past the test runner.
      auto uncaught = [](int (*provoke)()) noexcept { return provoke(); };
      // If a provocation returned 0 instead of faulting, the child would end with 1, which no row
      // expects.
      return uncaught(row.provoke) + 1;
    });
    EXPECT_EQ(code, row.want) << row.what << ": got exit code " << code << ", want " << row.want;
    // The order of the two lines matters: the callback runs before exit starts the exit handlers.
    std::string want = "fault " + std::to_string(row.want) + " at code\nexit handler\n";
    EXPECT_EQ(ReadAll(gReportPath), want) << row.what;
  }
}

// Each frame holds at least 4096 bytes, so an 8 MiB stack is used up within 2048 calls. Reading
// pad after the inner call keeps the recursion from becoming a loop that uses no stack.
__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth) {
  volatile char pad[4096];
  pad[0] = char(depth);
  if (depth < 0) return 0;  // never: the stack runs out first
  return Recurse(depth + 1) + pad[0];
}

TEST(ExitHandlers, StackOverflowOnAThreadIsStillReported) {
  TempDir dir;
  gReportPath = dir.File("report.txt");
  int code = RunInChild([] {
    InstallFaultHandlers(RecordFault);
    std::thread([] {
      // Without this the handler would have no stack left to run on, because the one set by
      // InstallFaultHandlers serves only the thread that called it.
      ThreadFaultStack stack;
      Recurse(0);
    }).join();
    return 1;
  });
  EXPECT_EQ(code, 216);
  // No exit handler was added in this child, so the fault line stands alone.
  EXPECT_EQ(ReadAll(gReportPath), "fault 216 at code\n");
}

// Checks the mapping as a plain function, without raising signals; FPE_FLTINV has no case of its
// own and takes the default, 207.
TEST(ExitHandlers, FaultNumbersOfTheSignals) {
  const struct {
    int sig, code, want;
  } rows[] = {{SIGSEGV, SEGV_MAPERR, 216}, {SIGBUS, BUS_ADRERR, 216}, {SIGILL, ILL_ILLOPC, 216},
              {SIGFPE, FPE_INTDIV, 200},   {SIGFPE, FPE_INTOVF, 215}, {SIGFPE, FPE_FLTOVF, 205},
              {SIGFPE, FPE_FLTUND, 206},   {SIGFPE, FPE_FLTINV, 207}};
  for (auto r : rows)
    EXPECT_EQ(FaultNumberOf(r.sig, r.code), r.want) << "signal " << r.sig << " code " << r.code;
}

TEST(ExitHandlers, NormalEndRunsHandlersAndReportsNoFault) {
  TempDir dir;
  gReportPath = dir.File("report.txt");
  int code = RunInChild([] {
    InstallFaultHandlers(RecordFault);
    AddExitHandler(RecordExit);
    // A fault number left over at this point would give exit code 9 instead of 3.
    if (ProcessFaultNumber() != 0) return 9;
    std::exit(3);
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(ReadAll(gReportPath), "exit handler\n");
}

// A second thread that asks to end while the exit handlers already run
// waits for that end: its code is not taken and the handlers run once.
void EndAgainFromAnotherThread() {
  AppendReport("exit handler\n");
  std::thread([] { EndProcess(9); }).detach();
  // The wait gives the second thread time to ask while exit is still running. It is detached
  // because its EndProcess call never returns, so a join would hang.
  usleep(200 * 1000);
}

// The codes tell the outcomes apart: 5 is the first request, 9 would mean the second one won, and
// 8 that ProcessEnding was true too early.
TEST(ExitHandlers, EndProcessEndsOnceWhenTwoThreadsAsk) {
  TempDir dir;
  gReportPath = dir.File("report.txt");
  int code = RunInChild([] {
    AddExitHandler(EndAgainFromAnotherThread);
    if (ProcessEnding()) return 8;
    EndProcess(5);
  });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(ReadAll(gReportPath), "exit handler\n");
}

TEST(ExitHandlers, StopSignalsCallTheCallbackOnItsOwnThread) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    gReportPath = dir.File("report.txt");
    ChildProcess child([](ChildProcess& self) {
      if (InstallStopSignals(StopRequested) != 0) return 1;
      AddExitHandler(RecordExit);
      // The parent sends the signal only after this notice; an earlier one would meet the default
      // action and kill the child without a report.
      self.Notify();
      // The signal is blocked on this thread, so the child can only end through the callback on
      // the waiting thread.
      for (;;) pause();
    });
    ASSERT_TRUE(child.AwaitNotice());
    kill(child.Pid(), sig);
    EXPECT_EQ(child.Wait(), 42) << "signal " << sig;
    EXPECT_EQ(ReadAll(gReportPath), "stop " + std::to_string(sig) + "\nexit handler\n");
  }
}

// The parent sends SIGTERM between the two notices, while the hold is active. The request is
// parked, the step finishes, and the destructor of hold then calls StopRequested on this thread,
// which exits with 42 before the next line is reached.
TEST(ExitHandlers, StopRequestWaitsForTheDeferredStep) {
  TempDir dir;
  gReportPath = dir.File("report.txt");
  ChildProcess child([](ChildProcess& self) {
    if (InstallStopSignals(StopRequested) != 0) return 1;
    {
      DeferStop hold;
      self.Notify();
      self.AwaitNotice();  // the stop request is on its way
      // Leaves the waiting thread time to take the signal and park it before the step ends.
      usleep(100 * 1000);
      AppendReport("step done\n");
    }
    AppendReport("not reached\n");
    return 2;
  });
  ASSERT_TRUE(child.AwaitNotice());
  kill(child.Pid(), SIGTERM);
  child.Notify();
  EXPECT_EQ(child.Wait(), 42);
  EXPECT_EQ(ReadAll(gReportPath), "step done\nstop 15\n");
}

TEST(ExitHandlers, ProcessIdIsOurs) { EXPECT_EQ(ProcessId(), int(getpid())); }
