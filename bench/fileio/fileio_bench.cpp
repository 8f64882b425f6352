// Measures the file layer the BBS files go through: an open and close with
// its share reservation, a line append while seven other processes append to
// the same log, an uncontended region lock and unlock, and line reads.
// Usage: fileio_bench [directory]   (default: $TMPDIR or /tmp)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times four operations one after another on two scratch files, one for opens, locks and reads,
// the other for the appends. Each stage sets t just before its measured work and hands the elapsed
// time to Report. The append stage forks its writers, and the parent waits for them all before it
// reads the clock and removes the files.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// For example, 20000 operations in 0.5 s print as 40000 /s and 25.00 us each.
void Report(const char* what, long count, double seconds) {
  std::printf("%-44s %9ld in %7.3f s  %10.0f /s  %8.2f us each\n", what, count, seconds, count / seconds,
              seconds * 1e6 / count);
}

void AppendLines(const std::string& path, int lines) {
  for (int i = 0; i < lines; ++i) {
    tFile f;
    f.Assign(path);
    if (!f.Open(1)) continue;
    f.WriteLine("> 05-Mar 14:02:33 QR01 benchmark line " + std::to_string(i));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
  std::string base = dir + "/fileio_bench." + std::to_string(getpid());
  std::string data = base + ".dat";
  std::string log = base + ".log";

  {
    tFile f;
    f.Assign(data);
    f.Create(1);
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line number " + std::to_string(i) + "\r\n";
    f.WriteText(text);
  }

  constexpr long kOpens = 20000;
  auto t = Clock::now();
  for (long i = 0; i < kOpens; ++i) {
    tFile f;
    f.Assign(data);
    f.FileMode = kModeReadDenyWrite;
    f.Open(1);
  }
  Report("open + close, mode 32", kOpens, Seconds(t));

  constexpr long kLocks = 100000;
  {
    tFile f;
    f.Assign(data);
    f.Open(1);
    t = Clock::now();
    for (long i = 0; i < kLocks; ++i) {
      LockRegion(f, 0, 1);
      UnlockRegion(f, 0, 1);
    }
    Report("LockRegion + UnlockRegion, uncontended", kLocks, Seconds(t));

    t = Clock::now();
    long lines = 0;
    std::string s;
    f.Seek(0);
    while (true) {
      f.ReadLine(s);
      // The status is tested before counting, so the read that fails at the end of the file is not
      // counted as a line.
      if (f.IOResult() != 0) break;
      ++lines;
    }
    Report("ReadLine", lines, Seconds(t));
  }

  constexpr int kWriters = 8;
  constexpr int kLinesEach = 5000;
  {
    tFile f;
    f.Assign(log);
    f.Create(1);
  }
  t = Clock::now();
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      AppendLines(log, kLinesEach);
      // _exit skips the exit handlers and the stdio flush; with exit, each child would print its
      // own copy of any Report lines still buffered from the parent.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  // The time covers the forks and waits too, and is divided by 8 * 5000 = 40000 lines, so "us
  // each" is wall time per line across all writers, not the duration of one append.
  Report("open + WriteLine + close, 8 processes", long(kWriters) * kLinesEach, Seconds(t));

  unlink(data.c_str());
  unlink(log.c_str());
  return 0;
}
