// qormon: start-up in its fixed order, the password, the node list, the end.
#pragma once

inline constexpr const char* kMonitorVersion = "0.10.rc1";

int RunMonitor(int argc, char** argv);
