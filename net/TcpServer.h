// tTcpServer: the listening end of a service. It adds a listening socket to
// the connection half inherited from tTcpClient (which qormon uses alone).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/TcpClient.h"

class tTcpServer : public tTcpClient {
 public:
  // Connections the kernel queues before the accept thread takes them. A
  // full queue on Linux does not refuse a caller, it leaves the caller
  // waiting (SYN retries, or a connection the server never hears of until
  // the caller types), so the queue is made large enough for a whole
  // table's worth of callers arriving at once.
  static constexpr int kListenBacklog = 256;

  tTcpServer();

  // Creates, configures, binds and opens the listening socket; true when
  // ErrorStr stays empty. BindAddress 0 means all local addresses: IPv4 on
  // the listening socket as ever, and IPv6 on a second one (ListenHandle6)
  // where the system has IPv6; that one failing is no error.
  bool SetupServer(int Port, std::string& ErrorStr, uint32_t BindAddress);
  void SetListenBlocking(bool Blocking);

  std::unique_ptr<sockaddr_in> ServerAddr;  // the address the listener is bound to (an IPv4 one)
  SocketHandle ListenHandle;                // the listening socket (IPv4)
  SocketHandle ListenHandle6;               // the IPv6 listener on the same port; none without IPv6
  bool KeepAlive = false;                   // keep-alive option before binding
  bool ReuseAddress = false;                // address-reuse option before binding
  bool Blocking = false;                    // mode last given by SetListenBlocking

 private:
  // The IPv6-only listener beside the IPv4 one; left out where it cannot be made.
  void SetupIpv6(int Port);
};

// One connection taken by the accept cycle, already non-blocking.
struct AcceptedConnection {
  SocketHandle Socket;
  sockaddr_storage PeerAddress{};  // the peer as accept reported it
  std::string PeerName;            // its address in its own form, or its reverse-lookup name
  std::string PeerText;            // its address in its own form ("192.0.2.1", "2001:db8::1")
  // An IPv4 peer's address (network byte order), also when it came as an
  // IPv4-mapped IPv6 address; 0 for an IPv6 peer.
  uint32_t PeerIpv4() const;
};

// How the accept cycle names a peer: by reverse lookup ("Hostname not found"
// when there is none) or, with the server's NODNS option, by dotted address.
enum class PeerNaming { ReverseLookup, DottedAddress };

// The accept loop of a service thread: waits for connections on the
// (non-blocking) listener, at most 10 ms between looks at Quit, and hands
// each one to HandOver until Quit is set.
void AcceptCycle(tTcpServer& Server, const std::atomic<bool>& Quit, PeerNaming Naming,
                 const std::function<void(AcceptedConnection&&)>& HandOver);
