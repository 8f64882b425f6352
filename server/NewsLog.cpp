/*
 * Sends log lines to an installed procedure, or to the system log while none is set.
 */
#include "server/NewsLog.h"

#include <mutex>

#include "runtime/SystemLog.h"

namespace {
std::mutex gProcLock;
NewsLogProc& Proc() {
  static NewsLogProc proc;
  return proc;
}
}  // namespace

void SetNewsLog(NewsLogProc P) {
  std::lock_guard<std::mutex> hold(gProcLock);
  Proc() = std::move(P);
}

void NewsLog(char Type, const std::string& Message) {
  NewsLogProc p;
  {
    // Only the copy is made under the lock, so the procedure may itself log or call SetNewsLog
    // without deadlock.
    std::lock_guard<std::mutex> hold(gProcLock);
    p = Proc();
  }
  if (p)
    p(Type, Message);
  else
    LogEntry(Type, Message);
}
