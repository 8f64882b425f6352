// The fatal-error report and the task-list title.
#include "runtime/FatalReport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>

#include "console/Terminal.h"
#include "platform/ConsoleOutput.h"
#include "platform/ExitHandlers.h"
#include "runtime/Config.h"
#include "runtime/Dates.h"
#include "runtime/ErrorText.h"
#include "runtime/SystemLog.h"

namespace {

constexpr const char* kProduct = "QorBBS/OS2";
constexpr const char* kVersion = "0.10.rc1";
constexpr int kDefaultExitCode = 0;

bool gInstalled = false;
bool gTitleChanged = false;
uintptr_t gProgramBase = 0;
char gProgramPath[PATH_MAX] = "";

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// A label padded with dots to 41 characters, then ": ".
std::string Field(const std::string& label, const std::string& value) {
  std::string s = label;
  if (s.size() < 41) s.append(41 - s.size(), '.');
  return s + ": " + value;
}

std::string HexAddress(uintptr_t a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(a));
  return buf;
}

void RestoreTitle() {
  if (!gTitleChanged) return;
  gTitleChanged = false;
  WriteAll(STDOUT_FILENO, "\x1b[23;0t");  // the title saved on the terminal's stack
}

void AtEnd() {
  RestoreTitle();
}

void OnFault(int fault, uintptr_t address) {
  ReportFatal(fault, address);
  RestoreTitle();
}

}  // namespace

uintptr_t ReportedAddress(uintptr_t Address) {
  if (gProgramBase != 0 && Address >= gProgramBase) return Address - gProgramBase;
  return Address;
}

void InstallFatalHandler() {
  if (gInstalled) return;
  gInstalled = true;
  // The program's load base and path, found now: in the report the loader's
  // own lock may be held by the faulting thread.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&InstallFatalHandler), &info) != 0)
    gProgramBase = uintptr_t(info.dli_fbase);
  ssize_t n = ::readlink("/proc/self/exe", gProgramPath, sizeof gProgramPath - 1);
  gProgramPath[n > 0 ? n : 0] = '\0';
  InstallFaultHandlers(OnFault);
  AddExitHandler(AtEnd);
}

void WriteFatal(const std::string& Line) {
  int fd = ::open("fatal.err", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  WriteAll(fd, Line + "\r\n");
  ::close(fd);
  TryLogEntry('!', Line);
}

void SetTaskTitle(const std::string& Title) {
  if (!::isatty(STDOUT_FILENO)) return;
  // Push the current title once, so the end can pop it back.
  if (!gTitleChanged) WriteAll(STDOUT_FILENO, "\x1b[22;0t");
  gTitleChanged = true;
  WriteAll(STDOUT_FILENO, "\x1b]0;" + Title + "\x07");
}

void ReportFatal(int Fault, uintptr_t Address) {
  RestoreTerminal();
  const std::string text = ErrorText(Fault);
  const std::string time = StampTime();
  const std::string date = StampDate();
  const std::string number = std::to_string(Fault);
  const std::string address = HexAddress(ReportedAddress(Address));
  // The source location would need line information of the program at
  // hand; addr2line gives it from the offset, so its lines are left out.

  std::string console = "\x07\n";
  for (const std::string& line :
       {std::string("A fatal error occured in this program:"),
        "This program halted at " + time + " on " + date,
        "Runtime error [" + number + "] at [" + address + "].", text})
    console += "\xFE " + line + "\n";
  WriteAll(STDOUT_FILENO, ::isatty(STDOUT_FILENO) ? Cp437ToUtf8(console) : console);

  WriteFatal("A fatal error occurred in this program");
  WriteFatal("Program halted at " + time + " on " + date);
  WriteFatal("Runtime error [" + number + "] at [" + address + "].");
  WriteFatal(text);
  WriteFatal("Please fill in the form \"bugrep.frm\" and send it to your QorBBS/OS2 support contact.");
  WriteFatal("");
  WriteFatal("");

  int fd = ::open("bugrep.frm", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  std::string form;
  auto line = [&form](const std::string& s) { form += s + "\r\n"; };
  line("");
  line(std::string(80, '-'));
  line(" QORBBS ERROR REPORT LOG ");
  line(std::string(80, '-'));
  line("");
  line(Field("The program is part of", std::string(kProduct) + " " + kVersion));
  line(Field("Program name", gProgramPath));
  line(Field("Error", number + " / " + text));
  line(Field("Time and Date", time + " / " + date));
  line(Field("defExitCode", std::to_string(kDefaultExitCode)));
  if (!ConfigurationLoaded()) {
    line(Field("Configuration not loaded", "<nil>"));
  } else {
    line(Field("System name", Config().SystemName.Get()));
    line(Field("System operator", Config().SysopName.Get()));
    line(Field("Location", Config().Location.Get()));
    line(Field("System path", Config().SystemPath.Get()));
    line(Field("Multiline system", Config().MultiLine ? "TRUE" : "FALSE"));
  }
  line("");
  line("");
  line("-- Open files " + std::string(80 - 14, '-'));
  line("");
  WriteAll(fd, form);
  ::close(fd);
}
