// Log lines of the news server. They go to the system log unless the
// program that runs the server routes them elsewhere (qorserv adds its
// plain lines for a run without a terminal).
#pragma once

#include <functional>
#include <string>

using NewsLogProc = std::function<void(char Type, const std::string& Message)>;
void SetNewsLog(NewsLogProc Proc);
void NewsLog(char Type, const std::string& Message);
