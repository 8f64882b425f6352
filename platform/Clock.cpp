/*
 * Folds seconds and nanoseconds into whole milliseconds, rounding down.
 */
#include "platform/Clock.h"

#include <time.h>

uint64_t MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}
