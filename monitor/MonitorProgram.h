// qormon: start-up in its fixed order, the password, the node list, the end.
#pragma once

inline constexpr const char* kMonitorVersion = "0.10.rc1";

int RunMonitor(int argc, char** argv);

// Exit codes besides 0 (the normal end, a wrong password, no nodes to list)
// and 255 (no memory for the configuration records).
inline constexpr int kExitNoTerminal = 1;        // standard input or output is no terminal
inline constexpr int kExitTerminalTooSmall = 2;  // the terminal is smaller than 80 x 25
