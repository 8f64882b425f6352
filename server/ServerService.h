// How a service plugs into qorserv.
//
// A service (IDENT, NNTP, telnet) is one ServiceDefinition, returned by a
// function of the service's own file and listed in ServerServices()
// (ServiceRegistry.cpp) in start order. The server does the rest:
//  - at start-up, for an enabled service: Prepare (read its records; a
//    false result ends the program with the error text), then one listener on
//    Port() with address reuse, non-blocking;
//  - one accept thread per service: logs FiringUp, accepts, and for each
//    caller claims a table entry and raises the counters in one step under
//    the table lock, checking Limit() and PerAddressLimit. A refused caller
//    gets RefusalText (if any), both directions shut down, closed, and
//    RefusedConnections counts it. Otherwise "<LogTag> [ip] Connection
//    opened" is logged and a session thread of its own is started;
//  - the session thread resolves the peer's name (unless -NODNS; the dotted
//    address is shown meanwhile), then calls Session(context). Session owns
//    the connection while it runs: it reads and writes context.Socket(),
//    may hand the descriptor on (Release) or close it, and returns when the
//    caller is done or context.StopRequested() turns true. It must look at
//    StopRequested at least every 100 ms or so; the shutdown waits a
//    bounded time for sessions to end and then ends the process anyway.
//    Exceptions are caught and logged ("!"), never fatal;
//  - after Session returns, what is left of the socket is shut down for
//    sending and closed (a failure is logged with "!", never fatal), "<LogTag>
//    [ip] Connection closed" is logged, the entry freed and the counts lowered.
// Session code never closes or touches another session's socket, and
// socket errors of one connection never end the server.
// Helpers for service code: Options() and Flags() (ServerState.h) for the
// command-line options and the shutdown flag, ServerLog (ServerLog.h) for
// log lines that a headless server also prints, ServerWarningBox and
// ReloadNewsHook (ServerConsole.h) for the operator, FatalSocketError
// (ServerMain.h) only for start-up failures.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/SocketHandle.h"
#include "server/SessionTable.h"

class SessionContext {
 public:
  SessionContext(int Entry, std::string LogTag, std::string IpAddress, uint32_t PeerAddress,
                 SocketHandle Socket)
      : EntryNumber(Entry),
        Tag(std::move(LogTag)),
        Ip(std::move(IpAddress)),
        Peer(PeerAddress),
        Connection(std::move(Socket)) {}

  int Entry() const { return EntryNumber; }          // 1..250
  const std::string& IpAddress() const { return Ip; }  // in its own form: dotted, or IPv6
  uint32_t PeerAddress() const { return Peer; }      // network byte order; 0 for an IPv6 caller
  // The caller's address of either family.
  const sockaddr_storage& PeerSocketAddress() const { return PeerSocket; }
  void SetPeerSocketAddress(const sockaddr_storage& Address) { PeerSocket = Address; }
  // The connection, non-blocking. What is still held when Session returns is closed.
  SocketHandle& Socket() { return Connection; }
  // True once the server is shutting down: end the session and return.
  bool StopRequested() const;
  // Sleeps Ms milliseconds, less when a stop is requested.
  void Pause(int Ms) const;
  // LogEntry(Type, "<LogTag> [ip] " + Text).
  void Log(char Type, const std::string& Text) const;
  // The node number or other per-session value shown in the table.
  void SetNode(int32_t Node) const;

 private:
  int EntryNumber;
  std::string Tag;
  std::string Ip;
  uint32_t Peer;
  sockaddr_storage PeerSocket{};
  SocketHandle Connection;
};

struct ServiceDefinition {
  ServiceKind Kind = ServiceKind::Ident;
  uint32_t Bit = 0;           // ServiceBit on the command line
  std::string LogTag;         // "[IDENTSRV]", "[NEWSSRV]", "[TELSRV ]"
  std::string ListName;       // kind on the session list: "Ident", "News", "Telnet"
  std::string PanelName;      // on the panel: "(Ident)", "(News)", "(Telnet)"
  // Start-up step of the service; empty for none. False ends the program
  // through the fatal socket report with Error.
  std::function<bool(std::string& Error)> Prepare;
  std::function<int()> Port;   // listening port, asked after Prepare
  // Whether the service runs at all when its bit is given; empty: always.
  std::function<bool()> Wanted;
  std::function<int()> Limit;  // most sessions at once
  int PerAddressLimit = 0;     // most sessions from one address; 0 no cap
  std::string FiringUp;        // logged (">") when its accept thread starts; empty none
  std::string RefusalText;     // sent to a refused caller; empty: closed at once
  std::function<void(SessionContext&)> Session;
};

// The services this build offers, in start order (IDENT, NNTP, telnet).
const std::vector<const ServiceDefinition*>& ServerServices();
