// The IDENT service of qorserv: answers every RFC 1413 query with the one
// identity "UNIX" / "QorBBS", echoing the two ports.
//
// Environment (for an unprivileged run and for tests):
//   QORSERV_IDENT_PORT      listening port instead of 113
//   QORSERV_IDENT_IDLE      seconds a silent connection stays open (180)
//   QORSERV_IDENT_PER_HOST  most connections from one address at once (16;
//                           0 no cap), so one host cannot hold all 200 entries
#pragma once

#include "server/ServerService.h"

inline constexpr int kIdentPort = 113;
inline constexpr int kIdentLimit = 200;
inline constexpr int kIdentIdleSeconds = 180;
inline constexpr int kIdentPerHost = 16;

const ServiceDefinition& IdentService();
