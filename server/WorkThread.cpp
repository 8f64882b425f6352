// tWorkThread on POSIX threads.
#include "server/WorkThread.h"

#include "platform/ExitHandlers.h"

tWorkThread::~tWorkThread() { Join(); }

void* tWorkThread::Entry(void* self) {
  ThreadFaultStack faultStack;
  static_cast<tWorkThread*>(self)->Work();
  return nullptr;
}

bool tWorkThread::Start(std::function<void()> Body) {
  // An earlier thread may still be running Work, so it has to end before Work is replaced.
  Join();
  Work = std::move(Body);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kStackSize);
  // The thread holds this pointer, so the record must stay in place until Join.
  Running = pthread_create(&Id, &attr, Entry, this) == 0;
  pthread_attr_destroy(&attr);
  return Running;
}

void tWorkThread::Join() {
  if (!Running) return;
  pthread_join(Id, nullptr);
  Running = false;
}
