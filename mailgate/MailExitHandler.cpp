// The end of every qormail run. Whatever ends the process (the normal end,
// FatalError, an exit code of an action, a stop signal) comes through here
// once: open clients say QUIT, registered cleanups undo half-done work, and
// the lock semaphore goes if this copy holds it.
#include "mailgate/MailExitHandler.h"

#include <signal.h>

#include <map>
#include <mutex>
#include <string>

#include "mailgate/MailConsole.h"
#include "mailgate/MailOptions.h"
#include "platform/ExitHandlers.h"
#include "runtime/Config.h"
#include "runtime/HeldSemaphore.h"
#include "runtime/SystemLog.h"

namespace {

std::mutex gStateMutex;
tHeldSemaphore gLock;  // "runmail.lck" while this copy holds it
bool gDone = false;
int gNextToken = 1;
std::map<int, MailCleanup> gCleanups;
MailCleanup gSmtpQuit;
MailCleanup gPop3Quit;

void RunSwallowing(const MailCleanup& f) {
  if (!f) return;
  try {
    f();
  } catch (...) {
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

// A stop request (Ctrl-C, SIGINT, SIGTERM, SIGHUP), after any step held by
// DeferStop is done: the run ends like any other, through the exit handler.
void StopRequested(int sig) {
  if (ProcessEnding()) return;  // the run is ending already; let it
  std::string why = std::string("QorMAIL stopped by ") + SignalName(sig) + ", aborting.";
  LogEntry('!', why);
  ConsoleLine();
  BulletLine(std::string("Stopped by ") + SignalName(sig));
  EndProcess(255);
}

void AtExit() { MailExitHandler(); }

}  // namespace

void MailExitHandler() {
  MailCleanup smtp, pop3;
  std::map<int, MailCleanup> cleanups;
  {
    std::lock_guard<std::mutex> hold(gStateMutex);
    if (gDone) return;
    gDone = true;
    smtp.swap(gSmtpQuit);
    pop3.swap(gPop3Quit);
    cleanups.swap(gCleanups);
  }
  RunSwallowing(smtp);
  RunSwallowing(pop3);
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) RunSwallowing(it->second);
  std::lock_guard<std::mutex> hold(gStateMutex);
  gLock.Release();
}

void InstallMailExitHandler() {
  AddExitHandler(AtExit);
  InstallStopSignals(StopRequested);
  IgnoreBrokenPipe();
}

SemaphoreClaim ClaimMailLock(int& error) {
  std::lock_guard<std::mutex> hold(gStateMutex);
  SemaphoreClaim claim = gLock.Claim(SemaphoreDirectory() + kLockSemaphore);
  error = gLock.Error;
  return claim;
}

int RegisterMailCleanup(MailCleanup cleanup) {
  std::lock_guard<std::mutex> hold(gStateMutex);
  int token = gNextToken++;
  gCleanups[token] = std::move(cleanup);
  return token;
}

void UnregisterMailCleanup(int token) {
  std::lock_guard<std::mutex> hold(gStateMutex);
  gCleanups.erase(token);
}

void SetSmtpQuitHook(MailCleanup hook) {
  std::lock_guard<std::mutex> hold(gStateMutex);
  gSmtpQuit = std::move(hook);
}

void SetPop3QuitHook(MailCleanup hook) {
  std::lock_guard<std::mutex> hold(gStateMutex);
  gPop3Quit = std::move(hook);
}
