// The telnet service: start-up step, limits and the session of one caller.
#include "server/TelnetService.h"

#include <memory>

#include "net/SocketFunctions.h"
#include "runtime/Config.h"
#include "runtime/FileUtil.h"
#include "server/ServerConsole.h"
#include "server/ServerLog.h"
#include "server/ServerState.h"
#include "server/TelnetGateway.h"

namespace {

// Made by the start-up step on the main thread, read-only for the sessions
// except for its node numbers, which guard themselves.
std::unique_ptr<TelnetGateway> gGateway;

bool PrepareTelnet(std::string& Error) {
  TelnetRecord record{};
  ReadTelnetRecord(record);
  // Node numbers start at 1; a number of 0 would read as "no number free".
  if (record.StartNode < 1 || record.StartNode > 65535) {
    Error = "telnet.qor: the first telnet node " + std::to_string(record.StartNode.Get()) + " is not a node number";
    return false;
  }
  gGateway = std::make_unique<TelnetGateway>(record, Options().QorMonOnTelnet);
  gGateway->Log = ServerLog;
  // Nodes a crashed server left running keep their numbers until they end.
  std::string systemDir = Config().SystemPath.Get();
  if (systemDir.empty()) systemDir = GetSystemDirectory();
  if (!systemDir.empty()) systemDir = AddSeparator(systemDir);
  const int earlier = gGateway->Nodes().Restore(RunningNodesFile(systemDir + kRunningNodesFile), systemDir + "useron.bbs");
  if (earlier > 0)
    ServerLog('>', std::string(kTelnetLogTag) + std::to_string(earlier) +
                       " node(s) started by an earlier server still run; their numbers stay taken");
  gGateway->NodeStarted = [](const TelnetCall& call, pid_t pid) { gGateway->Nodes().Running(call.Node, int(pid)); };
  if (GetSystemDirectory().empty())
    ServerWarningBox(" WARNING! ", " QORBBS environment not found, QorBBS may not function properly!");
  return true;
}

void TelnetSession(SessionContext& Context) {
  TelnetGateway& gateway = *gGateway;
  // The session table's limit keeps the callers within MaxSessions, and a
  // number is freed before its session's count is lowered, so a number is
  // always free here; the check only guards against a broken promise.
  const int node = gateway.Nodes().Claim();
  if (node == 0) {
    Context.Log('!', "No free node number");
    SockSend(Context.Socket().Get(), kBusyReply, int(sizeof kBusyReply - 1), 0);
    return;
  }
  Context.SetNode(node);
  gateway.ServeCall(TelnetCall{Context.Entry(), node, Context.IpAddress()}, Context.Socket(),
                    [&Context] { return Context.StopRequested(); });
  gateway.Nodes().Release(node);
}

ServiceDefinition MakeTelnet() {
  ServiceDefinition s;
  s.Kind = ServiceKind::Telnet;
  s.Bit = kServiceTelnet;
  s.LogTag = "[TELSRV ]";
  s.ListName = "Telnet";
  s.PanelName = "(Telnet)";
  s.Prepare = PrepareTelnet;
  s.Port = [] { return gGateway->Port(); };
  s.Limit = [] { return gGateway->MaxSessions(); };
  s.RefusalText = kBusyReply;
  s.Session = TelnetSession;
  return s;
}

}  // namespace

const ServiceDefinition& TelnetService() {
  static const ServiceDefinition service = MakeTelnet();
  return service;
}
