// A program that faults on purpose, for the tests of the fatal-error report:
// "divide" divides by zero, "pointer" writes through a bad pointer. With
// "config DIR" first, the configuration of the system directory DIR is
// loaded before the fault; with "hooked" first, a report hook that prints
// "hook ran" is added (twice).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/Config.h"
#include "runtime/FatalReport.h"

namespace {

volatile int gDivisor = 0;
// An address no program has mapped, read at run time so the compiler cannot see it.
volatile uintptr_t gBadAddress = 16;

// The sanitizer build would stop at its own check before the processor faults.
[[gnu::noinline, gnu::no_sanitize_undefined]] int DivideByZero(int n) { return n / gDivisor; }

[[gnu::noinline]] void WriteThroughBadPointer() {
  volatile int* bad = reinterpret_cast<int*>(gBadAddress);
  *bad = 42;
}

void PrintHookMark() { (void)!::write(STDOUT_FILENO, "hook ran\n", 9); }

}  // namespace

int main(int argc, char** argv) {
  InstallFatalHandler();
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "config") == 0) {
    setenv("QORBBS", argv[i + 1], 1);
    AllocateConfigurationOrExit();
    LoadConfiguration();
    BuildFileNameTable();
    i += 2;
  }
  if (i < argc && std::strcmp(argv[i], "hooked") == 0) {
    AddFatalReportHook(PrintHookMark);
    AddFatalReportHook(PrintHookMark);
    ++i;
  }
  const std::string what = i < argc ? argv[i] : "";
  if (what == "divide") return DivideByZero(7);
  if (what == "pointer") WriteThroughBadPointer();
  return 0;
}
