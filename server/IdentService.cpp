// The IDENT service: one session per query connection.
#include "server/IdentService.h"

#include "net/TcpClient.h"
#include "runtime/Timer.h"
#include "server/IdentRequest.h"
#include "server/ServerLog.h"
#include "server/ServerState.h"
#include "server/ServiceSettings.h"

namespace {

const std::string kIdentTag = "[IDENTSRV]";

// Answers queries on one connection until a stop request, the idle limit or the peer's end. Bytes
// still buffered keep the loop going after the peer has gone, so queries that arrived whole are
// still answered.
void IdentSession(SessionContext& Context) {
  // Static, so the environment is read at the first session and that value holds for the whole
  // process.
  static const int idleSeconds = EnvironmentNumber(kIdentTag, "QORSERV_IDENT_IDLE", kIdentIdleSeconds, 1, 86400);
  tTcpClient client;
  client.SockHandle = std::move(Context.Socket());
  client.Lines = kIdentLineRules;
  Timer idle;
  StartTimer(idle, SecondsToTicks(uint32_t(idleSeconds)));
  bool timedOut = false;
  while (!Context.StopRequested() && (client.freadBuf.UsedBytes() > 0 || client.ConnectionAlive())) {
    if (TimerExpired(idle)) {
      timedOut = true;
      break;
    }
    std::string line;
    if (!client.RecvStrLn(line, InputMode::Take)) {
      // Gone, and nothing buffered that makes a line: an unfinished query is dropped.
      if (!client.ConnectionAlive() && size_t(client.freadBuf.UsedBytes()) < client.Lines.CutFrom) break;
      // Waits for input instead of spinning; each pass then checks the stop request and the idle
      // timer again.
      client.WaitForData(10);
      continue;
    }
    // Skipped before the timer is restarted, so empty lines get no reply and do not keep a
    // connection open.
    if (line.empty()) continue;
    StartTimer(idle, SecondsToTicks(uint32_t(idleSeconds)));
    IdentRequest request = ParseIdentRequest(line);
    ServerLog('>', "Ident request for port " + request.ServerText + " / " + request.ClientText);
    client.SendStrLn(IdentReply(request));
  }
  if (timedOut) Context.Log('>', "Connection timedout");
  // The socket was moved into client at the start; it goes back so that the context owns it again
  // after the session.
  Context.Socket() = std::move(client.SockHandle);
}

ServiceDefinition MakeIdent() {
  ServiceDefinition s;
  s.Kind = ServiceKind::Ident;
  s.Bit = kServiceIdent;
  s.LogTag = "[IDENTSRV]";
  s.ListName = "Ident";
  s.PanelName = "(Ident)";
  // The port is looked up whenever this is called, whereas PerAddressLimit below is fixed once the
  // definition is built.
  s.Port = [] { return EnvironmentNumber(kIdentTag, "QORSERV_IDENT_PORT", kIdentPort, 1, 65535); };
  s.Limit = [] { return kIdentLimit; };
  s.PerAddressLimit = EnvironmentNumber(kIdentTag, "QORSERV_IDENT_PER_HOST", kIdentPerHost, 0, kIdentLimit);
  s.FiringUp = std::string("QorBBS IDENTSRV ") + kServerVersion + " firing up";
  s.RefusalText = "Sorry, server too busy";
  s.Session = IdentSession;
  return s;
}

}  // namespace

const ServiceDefinition& IdentService() {
  // Built at the first call and shared by later ones; the language makes this initialization safe
  // between threads.
  static const ServiceDefinition service = MakeIdent();
  return service;
}
