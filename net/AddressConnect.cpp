// getaddrinfo, then a non-blocking connect per address with a bounded wait.
#include "net/AddressConnect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "net/SocketFunctions.h"

namespace {
// 0 when connected, else the error number.
int ConnectOne(int socket, const addrinfo& a, int timeoutMs) {
  int r;
  do {
    r = ::connect(socket, a.ai_addr, a.ai_addrlen);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  pollfd p{socket, POLLOUT, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}
}  // namespace

std::string SocketAddressText(const sockaddr* Address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (Address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(Address)->sin_addr, text, sizeof text);
  } else if (Address->sa_family == AF_INET6) {
    const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(Address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a6))
      inet_ntop(AF_INET, &a6.s6_addr[12], text, sizeof text);
    else
      inet_ntop(AF_INET6, &a6, text, sizeof text);
  }
  return text;
}

bool ConnectAnyAddress(const std::string& Host, int Port, int TimeoutMs, ConnectedSocket& Out,
                       std::string& ErrorStr) {
  ErrorStr.clear();
  if (Port < 1 || Port > 65535) {  // would wrap round to some other port
    ErrorStr = "Unable to connect (" + SockErrorText(EINVAL) + ")";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = Host.empty() ? EAI_NONAME : ::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found);
  if (rc == EAI_ADDRFAMILY || (rc == EAI_NONAME && !Host.empty())) {
    // AI_ADDRCONFIG hides ::1 on a machine whose only IPv6 address is loopback.
    hints.ai_flags = AI_NUMERICSERV;
    rc = ::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &found);
  }
  if (rc != 0 || !found) {
    SockSetErrorNo(kSockHostNotFound);
    ErrorStr = "Unable to get hostname (" +
               (rc == EAI_NONAME || rc == EAI_NODATA || rc == 0 ? SockErrorText(kSockHostNotFound)
                                                               : std::string(gai_strerror(rc))) +
               ")";
    return false;
  }
  int lastError = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    SocketHandle s(SockSocket(a->ai_family, a->ai_socktype, a->ai_protocol));
    if (!s.Valid()) {
      lastError = SockErrorNo();
      continue;
    }
    SockSetBlocking(s.Get(), false);
    lastError = ConnectOne(s.Get(), *a, TimeoutMs);
    if (lastError == 0) {
      Out.Socket = std::move(s);
      std::memcpy(&Out.Peer, a->ai_addr, a->ai_addrlen);
      Out.PeerText = SocketAddressText(a->ai_addr);
      ::freeaddrinfo(found);
      SockSetErrorNo(0);
      return true;
    }
  }
  ::freeaddrinfo(found);
  SockSetErrorNo(lastError);
  ErrorStr = "Unable to connect (" + SockErrorText(lastError) + ")";
  return false;
}
