// The running process as the BBS sees it, and other processes by their id.
#pragma once

#include <cstdint>

int ProcessId();
// When process pid started, in clock ticks since boot: with the id it names
// one process for good (an id is reused, the pair is not). 0 when no such
// process runs (an unreaped zombie counts as ended).
uint64_t ProcessStartTicks(int pid);
