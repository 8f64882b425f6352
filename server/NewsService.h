// The NNTP service of qorserv: the BBS message areas as newsgroups.
//
// Environment (for an unprivileged run and for tests):
//   QORSERV_NEWS_PORT   listening port instead of the one in nwserver.qor
//   QORSERV_NEWS_IDLE   seconds without a command before a reader is let go (600)
//   QORSERV_NEWS_PER_HOST  most sessions from one address (16; 0 no cap)
//   QORSERV_TLS_CERT    PEM certificate (chain) of the news server; with the key,
//   QORSERV_TLS_KEY     PEM key (not readable by others): STARTTLS and NNTPS
//   QORSERV_NNTPS_PORT  port of the implicit-TLS listener (563)
//   QORSERV_NEWS_AUTH_TLS=1  AUTHINFO only inside TLS (483 on plain connections)
#pragma once

#include "server/ServerService.h"

inline constexpr int kNewsIdleSeconds = 600;
inline constexpr int kNewsDefaultPort = 119;
inline constexpr int kNewsDefaultLimit = 250;
inline constexpr int kNewsPerHost = 16;
// What a caller beyond a limit is told before the connection closes.
inline constexpr const char* kNewsBusyReply = "400 Service temporarily unavailable - too many connections\r\n";

inline constexpr int kNntpsDefaultPort = 563;
inline constexpr const char* kTlsCertVariable = "QORSERV_TLS_CERT";
inline constexpr const char* kTlsKeyVariable = "QORSERV_TLS_KEY";
inline constexpr const char* kNntpsPortVariable = "QORSERV_NNTPS_PORT";
inline constexpr const char* kAuthTlsVariable = "QORSERV_NEWS_AUTH_TLS";

const ServiceDefinition& NewsService();
// The same service over implicit TLS on its own port; opened only when a
// certificate and key are set.
const ServiceDefinition& NewsTlsService();
// qorserv -STAT: nwsstat.txt from nwsgroup.sta in the current directory; the exit code.
int WriteNewsStatistics();
