// The node list: the main screen of qormon with one line per record of
// useron.bbs, the call statistics, the timed refresh and the commands on
// the highlighted node (attach, message, force down, port and server).
#pragma once

#include <string>

#include "monitor/MonitorClient.h"
#include "monitor/NodeStatus.h"
#include "runtime/Timer.h"

inline constexpr int kRefreshKey = 254;
inline constexpr uint32_t kRefreshSeconds = 3;

struct MonitorSession {
  MonitorClient Client;
  std::string Server = "localhost";  // the TCP/IP server name, for this run only
  std::string SystemPath;            // with its final separator
  bool ListMode = false;             // the timed refresh runs only in node-list mode
  Timer RefreshTimer;
  UseronFile Useron;
};

void DrawStatisticsBox(const MonitorSession& S);
// The idle hook: in node-list mode, every three seconds, the statistics are
// drawn again and the synthetic refresh key queued for the list.
void TimedRefresh(MonitorSession& S);
// Runs the node list until Escape (or at once when useron.bbs holds no record).
void RunNodeList(MonitorSession& S);
// The record whose user name starts with Search (any letter case); -1 when none.
int FindNodeByName(UseronFile& Useron, const std::string& Search);
