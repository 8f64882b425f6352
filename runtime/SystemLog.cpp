// The shared system log. Each call opens the file, appends whole lines and
// closes it again, because BBS nodes and the other programs write the same
// file at the same time.
#include "runtime/SystemLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "platform/OpenMode.h"
#include "runtime/Config.h"
#include "runtime/FileObject.h"
#include "runtime/LogLines.h"

namespace {

// Threads of one process take turns; between processes every line is one
// append write at the end of the file.
std::mutex gLogMutex;

void AppendLine(tFile& F, const std::string& line) {
  std::string bytes = line + "\r\n";
  F.Os.Append(bytes.data(), bytes.size());
}

// Creates the log when it is missing without ever truncating one that a
// concurrent writer has just created; true when this call created it.
bool CreateLogFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

namespace {
void WriteEntry(char typeChar, const std::string& message);
}  // namespace

void LogEntry(char typeChar, const std::string& message) {
  if (!ConfigurationLoaded()) return;
  std::lock_guard<std::mutex> hold(gLogMutex);
  WriteEntry(typeChar, message);
}

void TryLogEntry(char typeChar, const std::string& message) {
  if (!ConfigurationLoaded()) return;
  std::unique_lock<std::mutex> hold(gLogMutex, std::try_to_lock);
  if (hold.owns_lock()) WriteEntry(typeChar, message);
}

namespace {
void WriteEntry(char typeChar, const std::string& message) {
  const std::string& name = DataFileName("system log");
  if (name.empty()) return;
  LogStamp at = CurrentLogStamp();
  int style = Config().LogStyle;
  tFile F;
  F.Assign(name);
  F.FileMode = kModeReadWriteShared;
  bool created = false;
  if (!F.Open(1)) {
    created = CreateLogFile(name);
    F.IOResult();
    if (!F.Open(1)) return;
  }
  if (created) AppendLine(F, LogHeaderLine(style, at, kNodeNumber));
  if (!message.empty()) {
    AppendLine(F, LogMessageLine(style, typeChar, message, at, kNodeNumber));
  } else {
    AppendLine(F, "");
    if (style != 0) AppendLine(F, LogSeparatorLine(at, kNodeNumber));
  }
  F.Close();
}
}  // namespace
