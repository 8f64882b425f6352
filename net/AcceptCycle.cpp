// The accept loop that every service thread of the server runs.
#include <sys/socket.h>

#include "net/AddressConnect.h"
#include "net/SocketFunctions.h"
#include "net/TcpServer.h"

void AcceptCycle(tTcpServer& Server, const std::atomic<bool>& Quit, PeerNaming Naming,
                 const std::function<void(AcceptedConnection&&)>& HandOver) {
  while (!Quit) {
    AcceptedConnection c;
    int s;
    for (;;) {
      socklen_t length = sizeof c.PeerAddress;
      s = SockAcceptAny(Server.ListenHandle.Get(), &c.PeerAddress, &length);
      int e = SockErrorNo();
      if (s < 0 && Server.ListenHandle6.Valid()) {
        length = sizeof c.PeerAddress;
        s = SockAcceptAny(Server.ListenHandle6.Get(), &c.PeerAddress, &length);
        if (s < 0 && SockErrorNo() != kSockWouldBlock) e = SockErrorNo();
      }
      if (s >= 0 || Quit) break;
      // Nothing pending: wait for the next caller, at most 10 ms, so Quit is
      // seen quickly. A failed accept is retried after a plain 10 ms, since
      // the listener may stay readable while the failure lasts.
      if (e == kSockWouldBlock)
        SockWaitReadableEither(Server.ListenHandle.Get(), Server.ListenHandle6.Get(), 10);
      else
        Server.Delay(10);
    }
    c.Socket.Reset(s);
    SockSetBlocking(c.Socket.Get(), false);
    if (Quit) break;  // a connection taken just now closes with c
    c.PeerText = SocketAddressText(reinterpret_cast<const sockaddr*>(&c.PeerAddress));
    c.PeerName = Naming == PeerNaming::DottedAddress ? c.PeerText : SockHostByAddress(c.PeerAddress);
    HandOver(std::move(c));
  }
}
