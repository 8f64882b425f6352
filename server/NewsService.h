// The NNTP service of qorserv: the BBS message areas as newsgroups.
//
// Environment (for an unprivileged run and for tests):
//   QORSERV_NEWS_PORT   listening port instead of the one in nwserver.qor
//   QORSERV_NEWS_IDLE   seconds without a command before a reader is let go (600)
//   QORSERV_NEWS_PER_HOST  most sessions from one address (16; 0 no cap)
#pragma once

#include "server/ServerService.h"

inline constexpr int kNewsIdleSeconds = 600;
inline constexpr int kNewsDefaultPort = 119;
inline constexpr int kNewsDefaultLimit = 250;
inline constexpr int kNewsPerHost = 16;
// What a caller beyond a limit is told before the connection closes.
inline constexpr const char* kNewsBusyReply = "400 Service temporarily unavailable - too many connections\r\n";

const ServiceDefinition& NewsService();
// qorserv -STAT: nwsstat.txt from nwsgroup.sta in the current directory; the exit code.
int WriteNewsStatistics();
