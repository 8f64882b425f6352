// The accept thread every service runs, and the session thread around a
// service's session code (the contract is in ServerService.h).
#pragma once

#include <atomic>

#include "net/TcpServer.h"
#include "server/ServerService.h"

// Accepts callers on Listener until QuitRequested, then sets Stopped.
void RunAcceptThread(const ServiceDefinition& Service, tTcpServer& Listener,
                     std::atomic<bool>& Stopped);

// Hands one accepted connection to the service: a claimed entry and a
// session thread, or a refusal.
void HandOverConnection(const ServiceDefinition& Service, AcceptedConnection&& Connection);
