// tTcpServer: setting up the listener.
#include "net/TcpServer.h"

#include <sys/socket.h>

#include "net/SocketFunctions.h"

tTcpServer::tTcpServer() : ServerAddr(std::make_unique<sockaddr_in>()) {}

// ErrorStr carries the outcome from step to step: a failed socket or bind leaves text in it, which
// skips the listen and makes the result false, so the first failure is the one reported.
bool tTcpServer::SetupServer(int Port, std::string& ErrorStr, uint32_t BindAddress) {
  ErrorStr.clear();
  *ServerAddr = sockaddr_in{};

  int s = SockSocket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    ErrorStr = "Unable to open socket, RC=" + std::to_string(s);
  } else {
    ListenHandle.Reset(s);
    // Any nonzero value switches these options on.
    const int on = -1;
    if (KeepAlive) SockSetOption(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (ReuseAddress) SockSetOption(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 8080 (0x1F90) becomes 36895 (0x901F) on a little-endian host. BindAddress is stored
    // unconverted, so the caller has to pass it in network byte order already.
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
  return ErrorStr.empty();
}

// Acts on the socket that SetupServer opened, so it comes after that call.
void tTcpServer::SetListenBlocking(bool NewBlocking) {
  SockSetBlocking(ListenHandle.Get(), NewBlocking);
  Blocking = NewBlocking;
}
