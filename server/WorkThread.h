// tWorkThread: one thread of qorserv (keyboard, accept, session). Every
// thread gets a stack large enough for the code that runs on it and a stack
// of its own for the fault report; the record waits for its thread when it
// goes, so no thread is ever left running behind a destroyed record.
#pragma once

#include <pthread.h>

#include <functional>

class tWorkThread {
 public:
  // Large enough for the session code and its buffers on the stack.
  static constexpr size_t kStackSize = 1024 * 1024;

  tWorkThread() = default;
  // Waits for a thread still running (Join).
  ~tWorkThread();
  tWorkThread(const tWorkThread&) = delete;
  tWorkThread& operator=(const tWorkThread&) = delete;

  // Runs Body on a new thread; true when the system gave one.
  bool Start(std::function<void()> Body);
  // Waits until the thread has ended; nothing when none was started.
  void Join();
  bool Started() const { return Running; }

 private:
  static void* Entry(void* self);

  pthread_t Id{};
  bool Running = false;  // started and not joined yet
  std::function<void()> Work;
};
