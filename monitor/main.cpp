// qormon: the node monitor of the BBS.
#include "monitor/MonitorProgram.h"
#include "platform/ExitHandlers.h"

int main(int argc, char** argv) { EndProcess(RunMonitor(argc, argv)); }
