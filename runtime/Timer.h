// Interval timers in ticks of 55 milliseconds on the monotonic clock.
#pragma once

#include <cstdint>

struct Timer {
  uint32_t Start = 0;
  uint32_t Expire = 0;
};

uint32_t CurrentTicks();
uint32_t SecondsToTicks(uint32_t seconds);  // seconds * 1675 / 92
void StartTimer(Timer& t, uint32_t ticks);  // at most one day of ticks
bool TimerExpired(const Timer& t);
