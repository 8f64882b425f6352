// The monotonic millisecond clock behind ticks, timers and time-outs.
#pragma once

#include <cstdint>

uint64_t MonotonicMilliseconds();
