// tTcpServer: setting up the listener.
#include "net/TcpServer.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/SocketFunctions.h"

// Opens a service's listening sockets and sets their blocking mode. SetupServer builds the IPv4
// listener with ErrorStr as its gate: listening, and then the IPv6 listener, are tried only while
// it is still empty. Call SetListenBlocking after SetupServer, since it uses ListenHandle without
// checking it. PeerIpv4 works on accepted connections and touches no listener state.
tTcpServer::tTcpServer() : ServerAddr(std::make_unique<sockaddr_in>()) {}

bool tTcpServer::SetupServer(int Port, std::string& ErrorStr, uint32_t BindAddress) {
  ErrorStr.clear();
  *ServerAddr = sockaddr_in{};

  int s = SockSocket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    ErrorStr = "Unable to open socket, RC=" + std::to_string(s);
  } else {
    ListenHandle.Reset(s);
    const int on = -1;
    if (KeepAlive) SockSetOption(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (ReuseAddress) SockSetOption(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The address structure wants the port in network byte order: on a little-endian machine 119
    // (0x0077) becomes 30464 (0x7700).
    const uint16_t netPort = SockHtons(uint16_t(Port));
    Debug('!', "> Sin_port = " + std::to_string(Port) + " / " + std::to_string(netPort));
    ServerAddr->sin_addr.s_addr = BindAddress;
    ServerAddr->sin_port = netPort;
    ServerAddr->sin_family = AF_INET;
    int r = SockBind(s, *ServerAddr);
    if (r == -1) ErrorStr = "Unable to bind to socket, RC=" + std::to_string(r);
    Debug('!', "> Binded, ReturnCode = " + std::to_string(r) +
                   " / SockErrorNo = " + std::to_string(SockErrorNo()));
  }
  if (ErrorStr.empty()) {
    int r = SockListen(ListenHandle.Get(), kListenBacklog);
    if (r == -1)
      ErrorStr = "Unable to listen on socket, RC=" + std::to_string(r) +
                 " / SockErrorNo=" + std::to_string(SockErrorNo());
  }
  if (ErrorStr.empty() && BindAddress == 0) SetupIpv6(Port);
  return ErrorStr.empty();
}

// Works on a local handle and reports trouble only through Debug. The IPv6-only option must be set
// before the bind, or the wildcard address could clash with the IPv4 listener on the same port.
void tTcpServer::SetupIpv6(int Port) {
  SocketHandle s(SockSocket(AF_INET6, SOCK_STREAM, 0));
  if (!s.Valid()) return;  // no IPv6 here
  const int on = -1;
  if (KeepAlive) SockSetOption(s.Get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  if (ReuseAddress) SockSetOption(s.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // IPv6 callers only: IPv4 ones keep coming through the IPv4 socket as ever.
  SockSetOption(s.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  any.sin6_port = SockHtons(uint16_t(Port));
  if (SockBind(s.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
      SockListen(s.Get(), kListenBacklog) != 0) {
    Debug('!', "> IPv6 listener not opened, SockErrorNo = " + std::to_string(SockErrorNo()));
    return;
  }
  SockSetBlocking(s.Get(), Blocking);
  // Stored only after bind and listen both succeeded, so SetListenBlocking can take a valid handle
  // as an open listener.
  ListenHandle6 = std::move(s);
}

uint32_t AcceptedConnection::PeerIpv4() const {
  if (PeerAddress.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in*>(&PeerAddress)->sin_addr.s_addr;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(&PeerAddress)->sin6_addr;
  if (PeerAddress.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&a)) {
    uint32_t v4;
    std::memcpy(&v4, &a.s6_addr[12], 4);
    return v4;
  }
  return 0;
}

void tTcpServer::SetListenBlocking(bool NewBlocking) {
  SockSetBlocking(ListenHandle.Get(), NewBlocking);
  if (ListenHandle6.Valid()) SockSetBlocking(ListenHandle6.Get(), NewBlocking);
  Blocking = NewBlocking;
}
