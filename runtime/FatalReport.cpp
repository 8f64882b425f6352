// The fatal-error report and the task-list title.
#include "runtime/FatalReport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string_view>

#include "platform/ExitHandlers.h"
#include "runtime/Config.h"
#include "runtime/ErrorText.h"
#include "runtime/SystemLog.h"

namespace {

bool gInstalled = false;
bool gTitleChanged = false;
uintptr_t gProgramBase = 0;
char gProgramPath[PATH_MAX] = "";
// The texts of the faults the handlers produce, looked up at installation.
constexpr int kReportedFaults[] = {200, 203, 205, 206, 207, 215, 216, 217};
char gFaultTexts[std::size(kReportedFaults)][128];
// The report hooks: filled before any fault, read in the fault handler.
std::atomic<FatalReportHook> gReportHooks[8];

void RunReportHooks() {
  for (const auto& hook : gReportHooks)
    if (FatalReportHook h = hook.load()) h();
}

void WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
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
  for (size_t i = 0; i < std::size(kReportedFaults); ++i)
    std::snprintf(gFaultTexts[i], sizeof gFaultTexts[i], "%s", ErrorText(kReportedFaults[i]).c_str());
  InstallFaultHandlers(OnFault);
  AddExitHandler(AtEnd);
}

void AddFatalReportHook(FatalReportHook Hook) {
  for (auto& slot : gReportHooks) {
    FatalReportHook expected = nullptr;
    if (slot.load() == Hook || slot.compare_exchange_strong(expected, Hook) || expected == Hook) return;
  }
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

namespace {

// The report is put together in fixed buffers and written with plain
// system calls: the faulting thread may hold the heap's or the standard
// output's lock, and taking either would hang the report.
class ReportText {
 public:
  void Add(const char* text) { AddBytes(text, std::strlen(text)); }
  void AddBytes(const char* text, size_t n) {
    n = std::min(n, sizeof Buffer - Used);
    std::memcpy(Buffer + Used, text, n);
    Used += n;
  }
  void AddRepeated(char c, size_t n) {
    for (size_t i = 0; i < n; ++i) AddBytes(&c, 1);
  }
  // A label padded with dots to 41 characters, then ": ".
  void AddLabel(const char* label) {
    Add(label);
    AddRepeated('.', 41 - std::min<size_t>(41, std::strlen(label)));
    Add(": ");
  }
  const char* Data() const { return Buffer; }
  size_t Size() const { return Used; }

 private:
  char Buffer[8192];
  size_t Used = 0;
};

const char* FaultText(int fault, std::string& spare) {
  for (size_t i = 0; i < std::size(kReportedFaults); ++i)
    if (kReportedFaults[i] == fault && gFaultTexts[i][0]) return gFaultTexts[i];
  spare = ErrorText(fault);  // not one of a handler's faults: a call from a test
  return spare.c_str();
}

void AddField(ReportText& r, const char* label, const char* value, size_t length) {
  r.AddLabel(label);
  r.AddBytes(value, length);
  r.Add("\r\n");
}

template <size_t N, size_t Room>
void AddField(ReportText& r, const char* label, const PString<N, Room>& value) {
  AddField(r, label, value.Text, std::min<size_t>(value.Length, Room));
}

}  // namespace

void ReportFatal(int Fault, uintptr_t Address) {
  RunReportHooks();
  std::string spare;
  const char* text = FaultText(Fault, spare);
  const time_t now = ::time(nullptr);
  tm t{};
  ::localtime_r(&now, &t);
  char time[48], date[48], number[16], address[32], when[160], error[96];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  std::snprintf(number, sizeof number, "%d", Fault);
  std::snprintf(address, sizeof address, "%08lX", static_cast<unsigned long>(ReportedAddress(Address)));
  std::snprintf(error, sizeof error, "Runtime error [%s] at [%s].", number, address);
  // The source location would need line information of the program at
  // hand; addr2line gives it from the offset, so its lines are left out.

  ReportText console;
  const char* bullet = ::isatty(STDOUT_FILENO) ? "\xE2\x96\xA0 " : "\xFE ";  // character 254
  console.Add("\x07\n");
  std::snprintf(when, sizeof when, "This program halted at %s on %s", time, date);
  for (const char* line : {"A fatal error occured in this program:", static_cast<const char*>(when),
                           static_cast<const char*>(error), text}) {
    console.Add(bullet);
    console.Add(line);
    console.Add("\n");
  }
  WriteAll(STDOUT_FILENO, std::string_view(console.Data(), console.Size()));

  std::snprintf(when, sizeof when, "Program halted at %s on %s", time, date);
  const char* fatalLines[] = {
      "A fatal error occurred in this program", when, error, text,
      "Please fill in the form \"bugrep.frm\" and send it to your QorBBS/OS2 support contact.", "", ""};
  ReportText fatal;
  for (const char* line : fatalLines) {
    fatal.Add(line);
    fatal.Add("\r\n");
  }
  const int fatalFile = ::open("fatal.err", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fatalFile >= 0) {
    WriteAll(fatalFile, std::string_view(fatal.Data(), fatal.Size()));
    ::close(fatalFile);
  }

  const int formFile = ::open("bugrep.frm", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (formFile >= 0) {
    ReportText form;
    form.Add("\r\n");
    form.AddRepeated('-', 80);
    form.Add("\r\n QORBBS ERROR REPORT LOG \r\n");
    form.AddRepeated('-', 80);
    form.Add("\r\n\r\n");
    AddField(form, "The program is part of", "QorBBS/OS2 0.10.rc1", 19);
    AddField(form, "Program name", gProgramPath, std::strlen(gProgramPath));
    form.AddLabel("Error");
    form.Add(number);
    form.Add(" / ");
    form.Add(text);
    form.Add("\r\n");
    form.AddLabel("Time and Date");
    form.Add(time);
    form.Add(" / ");
    form.Add(date);
    form.Add("\r\n");
    AddField(form, "defExitCode", "0", 1);
    if (!ConfigurationLoaded()) {
      AddField(form, "Configuration not loaded", "<nil>", 5);
    } else {
      AddField(form, "System name", Config().SystemName);
      AddField(form, "System operator", Config().SysopName);
      AddField(form, "Location", Config().Location);
      AddField(form, "System path", Config().SystemPath);
      AddField(form, "Multiline system", Config().MultiLine ? "TRUE" : "FALSE", Config().MultiLine ? 4 : 5);
    }
    form.Add("\r\n\r\n-- Open files ");
    form.AddRepeated('-', 80 - 14);
    form.Add("\r\n\r\n");
    WriteAll(formFile, std::string_view(form.Data(), form.Size()));
    ::close(formFile);
  }

  // The log last: its lines need the heap, and a log held by another
  // thread is skipped rather than waited for.
  if (fatalFile >= 0)
    for (const char* line : fatalLines) TryLogEntry('!', line);
}
