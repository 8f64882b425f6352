// Connecting to a host by name or address literal, IPv6 and IPv4 alike:
// getaddrinfo gives the addresses in the order the system prefers, and each
// is tried in turn until one answers.
#pragma once

#include <sys/socket.h>

#include <string>

#include "net/SocketHandle.h"

struct ConnectedSocket {
  SocketHandle Socket;      // connected, non-blocking
  sockaddr_storage Peer{};  // the address that answered
  std::string PeerText;     // that address in its own form: "192.0.2.1", "::1"
};

// Error texts keep the old forms: "Unable to get hostname (...)" when the
// name does not resolve, "Unable to connect (...)" with the last address's
// error when none answers. TimeoutMs bounds the wait on each address.
bool ConnectAnyAddress(const std::string& Host, int Port, int TimeoutMs, ConnectedSocket& Out,
                       std::string& ErrorStr);

// An address in its own form, an IPv4-mapped IPv6 address as IPv4.
std::string SocketAddressText(const sockaddr* Address);
