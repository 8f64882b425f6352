// Interval timers in 55-millisecond ticks of the monotonic clock.
#include "runtime/Timer.h"

#include "platform/Clock.h"

namespace {
constexpr uint32_t kOneDayOfTicks = 1573040;
}

uint32_t CurrentTicks() { return uint32_t(MonotonicMilliseconds() / 55); }

// Multiplied in 64 bits, as the product passes 32 bits from 2564161 seconds on. 60 seconds give
// 100500 / 92 = 1092 ticks.
uint32_t SecondsToTicks(uint32_t seconds) { return uint32_t(uint64_t(seconds) * 1675 / 92); }

void StartTimer(Timer& t, uint32_t ticks) {
  if (ticks > kOneDayOfTicks) ticks = kOneDayOfTicks;
  t.Start = CurrentTicks();
  t.Expire = t.Start + ticks;
}

// The tick equal to Expire still counts as running.
bool TimerExpired(const Timer& t) { return CurrentTicks() > t.Expire; }
