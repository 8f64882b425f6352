// Host-name lookups in both directions and the local host name.
#include <netdb.h>

#include <cstring>

#include "net/SocketFunctions.h"

uint32_t SockResolve(const std::string& name) {
  // The failure is recorded in advance, which covers both early returns; it is cleared only once
  // an address is in hand. getaddrinfo reports through its own codes, not reliably through errno.
  SockSetErrorNo(kSockHostNotFound);
  if (name.empty()) return kSockNoAddress;
  addrinfo hints{};
  // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return kSockNoAddress;
  // Copied out here because freeaddrinfo releases the list it sits in.
  uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  SockSetErrorNo(0);
  return address;
}

std::string SockHostByAddress(uint32_t address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name fail; otherwise its numeric form would come back
  // as if it were a name.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return "Hostname not found";
  return host;
}

std::string SockHostByAddress(const sockaddr_storage& address) {
  char host[NI_MAXHOST] = {};
  // getnameinfo expects the length that belongs to the family, not the size of the larger storage.
  const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return "Hostname not found";
  return host;
}

std::string SockLocalHostName() {
  char name[256] = {};
  // The last byte stays out of reach and zero, so even a cut-off name is terminated.
  SockGetHostName(name, sizeof name - 1);
  std::string text(name, ::strnlen(name, sizeof name));
  return text.empty() ? "amnesiac" : text;
}
