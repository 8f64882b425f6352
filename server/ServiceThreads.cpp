// Accept and session threads of the services.
#include "server/ServiceThreads.h"

#include <sys/socket.h>

#include <chrono>
#include <exception>
#include <thread>

#include "net/SocketFunctions.h"
#include "net/TcpClient.h"
#include "runtime/Dates.h"
#include "server/ServerLog.h"
#include "server/ServerState.h"

bool SessionContext::StopRequested() const { return Flags().QuitRequested; }

void SessionContext::Pause(int Ms) const {
  for (int waited = 0; waited < Ms && !StopRequested(); waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, Ms - waited)));
}

void SessionContext::Log(char Type, const std::string& Text) const {
  ServerLog(Type, Tag + " [" + Ip + "] " + Text);
}

void SessionContext::SetNode(int32_t Node) const { Sessions().SetNode(EntryNumber, Node); }

namespace {

// Closes what the session left of its socket. A caller that reset the
// connection makes shutdown fail every day; that is logged, never fatal.
void CloseSessionSocket(SessionContext& Context) {
  SocketHandle& s = Context.Socket();
  if (!s.Valid()) return;
  if (SockShutdown(s.Get(), SHUT_WR) != 0 && SockErrorNo() != ENOTCONN)
    Context.Log('!', "Shutdown of socket failed! #" + std::to_string(SockErrorNo()) + ", " +
                         SockErrorText(SockErrorNo()));
  if (SockClose(s.Release()) != 0)
    Context.Log('!', "Close of socket failed! #" + std::to_string(SockErrorNo()) + ", " +
                         SockErrorText(SockErrorNo()));
}

void RunSession(const ServiceDefinition& Service, SessionContext& Context) {
  // The name lookup happens here, not in the accept thread, where a slow
  // resolver would hold up every later caller; the list shows the dotted
  // address until the name is known.
  if (!Options().NoDns) Sessions().SetHostName(Context.Entry(), SockHostByAddress(Context.PeerAddress()));
  Flags().ScreenUpdate = true;
  try {
    Service.Session(Context);
  } catch (const std::exception& e) {
    Context.Log('!', std::string("Session ended by an error: ") + e.what());
  } catch (...) {
    Context.Log('!', "Session ended by an error");
  }
  CloseSessionSocket(Context);
  Context.Log('>', "Connection closed");
  Sessions().ReleaseSlot(Context.Entry());
  Flags().ScreenUpdate = true;
}

// Turns a caller away: the service's short text, both directions shut down,
// closed. Resets and half-gone callers make these calls fail; that is
// logged and the server goes on.
void Refuse(const ServiceDefinition& Service, AcceptedConnection& Connection, const std::string& Ip) {
  Sessions().CountRefused();
  Flags().ScreenUpdate = true;
  const int s = Connection.Socket.Get();
  if (!Service.RefusalText.empty())
    SockSend(s, Service.RefusalText.data(), int(Service.RefusalText.size()), 0);
  if (SockShutdown(s, SHUT_RDWR) != 0 && SockErrorNo() != ENOTCONN)
    ServerLog('!', Service.LogTag + " [" + Ip + "] Shutdown of socket failed!");
  Connection.Socket.Reset();
}

}  // namespace

void HandOverConnection(const ServiceDefinition& Service, AcceptedConnection&& Connection) {
  const uint32_t peer = Connection.PeerAddress.sin_addr.s_addr;
  const std::string ip = IpToText(peer);
  ClaimRequest request{Service.Kind, ip, ip, NowText(WithSeconds::Yes, WithHundredths::No),
                       Connection.Socket.Get(), Service.Limit(), Service.PerAddressLimit};
  int entry = 0;
  std::unique_ptr<tWorkThread> old;
  ClaimResult result = Sessions().Claim(request, entry, old);
  if (result != ClaimResult::Claimed) {
    if (result == ClaimResult::AddressLimit)
      ServerLog('!', Service.LogTag + " [" + ip + "] Too many connections from this address");
    else
      ServerLog('!', Service.LogTag + " [" + ip + "] Connection refused - all sessions in use");
    Refuse(Service, Connection, ip);
    return;
  }
  old.reset();  // the previous session of this entry has ended; wait for its thread
  ServerLog('>', Service.LogTag + " [" + ip + "] Connection opened");
  auto context = std::make_shared<SessionContext>(entry, Service.LogTag, ip, peer,
                                                  std::move(Connection.Socket));
  const ServiceDefinition* service = &Service;
  if (!Sessions().StartSession(entry, [service, context] { RunSession(*service, *context); })) {
    context->Log('!', "No thread for the session");
    context->Socket().Reset();
    Sessions().ReleaseSlot(entry);
  }
}

void RunAcceptThread(const ServiceDefinition& Service, tTcpServer& Listener,
                     std::atomic<bool>& Stopped) {
  if (!Service.FiringUp.empty()) ServerLog('>', Service.FiringUp);
  // Peers are named by address here; the session looks the name up.
  AcceptCycle(Listener, Flags().QuitRequested, PeerNaming::DottedAddress,
              [&Service](AcceptedConnection&& c) { HandOverConnection(Service, std::move(c)); });
  Stopped = true;
}
