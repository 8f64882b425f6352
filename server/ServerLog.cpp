// System log plus the plain lines of a server without a terminal.
#include "server/ServerLog.h"

#include <cstdio>
#include <mutex>

#include "runtime/Dates.h"
#include "runtime/SystemLog.h"
#include "server/ServerState.h"

namespace {
// Passes log messages to the system log and, when headless, prints them and the status lines to
// standard output. The lock keeps lines from different threads whole.
std::mutex gLineLock;

void PlainLine(const std::string& text) {
  std::lock_guard<std::mutex> hold(gLineLock);
  std::string line = StampTime() + " " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed per line, so a pipe or file gets it without waiting for a full buffer.
  std::fflush(stdout);
}
}  // namespace

void ServerLog(char Type, const std::string& Message) {
  LogEntry(Type, Message);
  if (Flags().Headless && !Message.empty()) PlainLine(std::string(1, Type) + " " + Message);
}

void ServerStatusLine(const std::string& Text) {
  if (Flags().Headless) PlainLine(Text);
}
