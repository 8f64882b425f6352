// The reload of qorserv: the news server's group index and settings (through
// ReloadNewsHook), the character maps, then the steps services added.
#include "server/ServerReload.h"

#include <mutex>
#include <vector>

#include "server/CharacterMaps.h"
#include "server/ServerConsole.h"
#include "server/ServerLog.h"
#include "server/ServerState.h"

namespace {

struct ReloadStep {
  std::string Name;
  std::function<bool(std::string&)> Step;
};

// Guards the step list and keeps reloads one at a time. The mutex is not recursive and stays held
// while steps run, so a step must not call AddReloadStep, ReloadNews or ReloadServer.
std::mutex& ReloadLock() {
  static std::mutex lock;
  return lock;
}

std::vector<ReloadStep>& Steps() {
  static std::vector<ReloadStep> steps;
  return steps;
}

// The caller holds ReloadLock. With the news bit off or an empty hook this does nothing.
void ReloadNewsLocked() {
  if ((Options().Services & kServiceNews) && ReloadNewsHook()) ReloadNewsHook()();
}

}  // namespace

void AddReloadStep(const std::string& Name, std::function<bool(std::string& Error)> Step) {
  std::lock_guard<std::mutex> hold(ReloadLock());
  Steps().push_back({Name, std::move(Step)});
}

void ReloadServer(const std::string& Cause) {
  std::lock_guard<std::mutex> hold(ReloadLock());
  ServerLog('>', "Reload requested by " + Cause);
  ReloadNewsLocked();
  CharacterMaps::ReloadAllCharacterMaps();
  std::string done = "character maps";
  // Steps run in the order they were added, and a failed one does not stop the rest: if A fails
  // and B succeeds, done ends as "character maps, B".
  for (const ReloadStep& s : Steps()) {
    std::string error;
    if (s.Step(error))
      done += ", " + s.Name;
    else
      ServerLog('!', "Reload of " + s.Name + " failed, the old one stays in force: " + error);
  }
  ServerLog('>', "Reloaded: " + done + "; the server goes on running");
}

void ReloadNews() {
  std::lock_guard<std::mutex> hold(ReloadLock());
  ReloadNewsLocked();
}
