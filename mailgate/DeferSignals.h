// Holds back the signals that end qormail on request (SIGINT, SIGTERM,
// SIGHUP) while a step runs that must not be cut in half: writing a spool
// entry, posting a message and marking its entry delivered. A signal that
// arrives meanwhile is delivered when the object goes.
#pragma once

#include <signal.h>

class DeferSignals {
 public:
  DeferSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    Active = pthread_sigmask(SIG_BLOCK, &set, &Saved) == 0;
  }
  ~DeferSignals() {
    if (Active) pthread_sigmask(SIG_SETMASK, &Saved, nullptr);
  }
  DeferSignals(const DeferSignals&) = delete;
  DeferSignals& operator=(const DeferSignals&) = delete;

 private:
  sigset_t Saved;
  bool Active = false;
};
