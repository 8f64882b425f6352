/*
 * Gives the calling process's id as a plain int, sparing callers pid_t.
 */
#include "platform/Process.h"

#include <unistd.h>

int ProcessId() { return int(getpid()); }
