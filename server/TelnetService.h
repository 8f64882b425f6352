// The telnet service of qorserv: the telnet gateway (TelnetGateway.h)
// plugged into the server's accept and session threads. Its settings come
// from telnet.qor; callers beyond MaxSessions get "BUSY".
#pragma once

#include "server/ServerService.h"

const ServiceDefinition& TelnetService();
