// System log plus the plain lines of a server without a terminal, and, when
// QORSERV_SYSLOG is set, syslog with the line's priority.
#include "server/ServerLog.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ConsoleOutput.h"
#include "runtime/Dates.h"
#include "runtime/SystemLog.h"
#include "server/ServerState.h"

namespace {
// Passes log messages to the system log and, when headless, prints them and the status lines to
// standard output. The lock keeps lines from different threads whole.
std::mutex gLineLock;

void PlainLine(const std::string& text) {
  std::lock_guard<std::mutex> hold(gLineLock);
  WriteConsole(StampTime() + " " + text + "\n");
}

// The facility QORSERV_SYSLOG names ("yes" or "1": daemon), -1 when it is
// unset, empty, "no" or "0".
int SyslogFacility() {
  const char* v = std::getenv(kSyslogVariable);
  if (!v || !*v || !std::strcmp(v, "0") || !strcasecmp(v, "no")) return -1;
  static const struct {
    const char* Name;
    int Facility;
  } kFacilities[] = {{"daemon", LOG_DAEMON}, {"user", LOG_USER},     {"local0", LOG_LOCAL0}, {"local1", LOG_LOCAL1},
                     {"local2", LOG_LOCAL2}, {"local3", LOG_LOCAL3}, {"local4", LOG_LOCAL4}, {"local5", LOG_LOCAL5},
                     {"local6", LOG_LOCAL6}, {"local7", LOG_LOCAL7}};
  for (const auto& f : kFacilities)
    if (!strcasecmp(v, f.Name)) return f.Facility;
  return LOG_DAEMON;
}

bool SyslogOpen() {
  static const bool open = [] {
    int facility = SyslogFacility();
    if (facility < 0) return false;
    openlog("qorserv", LOG_PID, facility);
    return true;
  }();
  return open;
}

// "!" errors and refusals are warnings, the rest information.
void SyslogLine(char Type, const std::string& Message) {
  if (!SyslogOpen() || Message.empty()) return;
  syslog(Type == '!' ? LOG_WARNING : LOG_INFO, "%s", Message.c_str());
}
}  // namespace

void ServerLog(char Type, const std::string& Message) {
  LogEntry(Type, Message);
  SyslogLine(Type, Message);
  if (Flags().Headless && !Message.empty()) PlainLine(std::string(1, Type) + " " + Message);
}

void ServerStatusLine(const std::string& Text) {
  SyslogLine(' ', Text);
  if (Flags().Headless) PlainLine(Text);
}
