// qorserv: start-up in its fixed order, the main loop and the shutdown.
//
// Shutdown: QuitRequested (the operator's confirmed Escape, SIGTERM or
// SIGINT) ends every accept thread within one polling step; then the
// sessions, which watch the same flag, get kSessionStopWaitMs to end and
// close their own sockets. Nothing closes a socket a session still uses: a
// session still running after the wait is cut off by the end of the process.
#include "server/ServerMain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "console/CommonSwitches.h"
#include "net/SocketFunctions.h"
#include "net/TcpServer.h"
#include "platform/ConsoleOutput.h"
#include "platform/ExitHandlers.h"
#include "runtime/Config.h"
#include "runtime/FatalReport.h"
#include "runtime/SystemLog.h"
#include "server/ServerCommandLine.h"
#include "server/ServerConsole.h"
#include "server/NewsService.h"
#include "server/ServerLog.h"
#include "server/ServerReload.h"
#include "server/ServerService.h"
#include "server/ServiceThreads.h"
#include "server/SessionTable.h"
#include "server/WorkThread.h"

namespace {

constexpr int kSessionStopWaitMs = 5000;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void WritePlain(const std::string& text) { WriteConsole(text); }

const char* SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

// A stop signal asks for the same shutdown as the operator's Escape;
// SIGHUP reloads (ServerReload.h) and the server runs on.
void StopRequested(int sig) {
  if (sig == SIGHUP) {
    if (!Flags().QuitRequested) ReloadServer("SIGHUP");
    return;
  }
  if (Flags().QuitRequested.exchange(true)) return;
  ServerStatusLine(std::string("Shutdown requested by ") + SignalName(sig));
}

void ServerExitHandler() { RestoreServerConsole(); }

// "(Ident), (News)" and so on, in the panel's order: telnet, news, IDENT.
std::string ServicesActiveText(const std::vector<const ServiceDefinition*>& Enabled) {
  std::string text;
  for (ServiceKind kind : {ServiceKind::Telnet, ServiceKind::News, ServiceKind::Ident})
    for (const ServiceDefinition* s : Enabled)
      if (s->Kind == kind) text += s->PanelName + ", ";
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

// "0.0.0.0 port 113": where a listener took its calls.
std::string ListeningAddress(tTcpServer& Listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(Listener.ListenHandle.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return "an unknown address";
  char text[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (address.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  }
  return std::string(text) + " port " + std::to_string(port);
}

// One enabled service while it runs.
struct RunningService {
  const ServiceDefinition* Service = nullptr;
  std::unique_ptr<tTcpServer> Listener;
  std::atomic<bool> Stopped{false};
  tWorkThread Thread;
};

void OpenListener(RunningService& R) {
  R.Listener = std::make_unique<tTcpServer>();
  R.Listener->ReuseAddress = true;
  std::string error;
  if (!R.Listener->SetupServer(R.Service->Port(), error, 0)) FatalSocketError(error);
  R.Listener->SetListenBlocking(false);
  ServerLog('>', R.Service->LogTag + " Listening on " + ListeningAddress(*R.Listener));
}

// Sessions see QuitRequested and end; wait a bounded time for them.
void EndSessions() {
  for (int waited = 0; Sessions().Counters().CurrentConnections > 0 && waited < kSessionStopWaitMs;
       waited += 10)
    Sleep(10);
  Sessions().JoinEnded();
  int left = Sessions().Counters().CurrentConnections;
  if (left > 0)
    ServerLog('!', std::to_string(left) + " session(s) still running at shutdown, cut off");
}

}  // namespace

void FatalSocketError(const std::string& Message) {
  const int e = SockErrorNo();
  Flags().QuitRequested = true;
  ShowServerLines({"Fatal error occured!", Message, "#" + std::to_string(e) + ", " + SockErrorText(e)});
  RestoreServerConsole();
  EndProcess(255);
}

int RunServer(int argc, char** argv) {
  InstallFatalHandler();
  SetTaskTitle("QorBBS/OS2 SERVER");
  AddExitHandler(ServerExitHandler);
  IgnoreBrokenPipe();
  InstallStopSignals(StopRequested);

  std::vector<std::string> parameters(argv + 1, argv + argc);
  ParseCommonSwitches(parameters);
  ServerCommandLine commandLine = ParseServerCommandLine(parameters);
  if (commandLine.Action == ServerAction::Help) {
    WritePlain(ServerHelpText());
    return 0;
  }
  if (commandLine.Action == ServerAction::Statistics) {
    return WriteNewsStatistics();
  }
  Options() = commandLine.Options;

  std::vector<const ServiceDefinition*> enabled;
  for (const ServiceDefinition* s : ServerServices())
    if (Options().Services & s->Bit) enabled.push_back(s);
  // Without a service there is nothing to run: the help, and no socket opened.
  if (enabled.empty()) {
    WritePlain(ServerHelpText());
    return 0;
  }

  // The configuration is loaded before the status screen takes the
  // terminal, so that its error report stays on the normal screen.
  AllocateConfigurationOrExit();
  // The open's file-error report follows; first where config.ra was looked for.
  if (std::string missing = MissingConfigurationText(); !missing.empty())
    std::fprintf(stderr, "qorserv: %s\n", missing.c_str());
  LoadConfiguration();
  BuildFileNameTable();
  PrepareServerConsole();
  DrawServerFrame();
  Sessions().Clear();

  std::vector<std::unique_ptr<RunningService>> running;
  for (const ServiceDefinition* s : enabled) {
    auto r = std::make_unique<RunningService>();
    r->Service = s;
    std::string error;
    if (s->Prepare && !s->Prepare(error)) FatalSocketError(error);
    running.push_back(std::move(r));
  }
  for (auto& r : running) OpenListener(*r);

  DrawServerPanel(SockLocalHostName(), ServicesActiveText(enabled));
  Flags().ScreenUpdate = true;
  RefreshSessionList();

  tWorkThread keyboard;
  if (!Flags().Headless) keyboard.Start(RunKeyboardThread);

  for (auto& r : running) {
    RunningService* service = r.get();
    if (!service->Thread.Start(
            [service] { RunAcceptThread(*service->Service, *service->Listener, service->Stopped); }))
      FatalSocketError("Unable to start the accept thread of " + service->Service->ListName);
  }
  LogEntry('>', "");
  ServerLog('>', std::string("QorBBS QorServ ") + kServerVersion + " firing up");
  ServerStatusLine("Running; SIGTERM or SIGINT shuts the server down, SIGHUP reloads.");

  for (;;) {
    bool all = true;
    for (auto& r : running) all = all && r->Stopped;
    if (all) break;
    Sleep(10);
  }
  for (auto& r : running) r->Thread.Join();
  EndSessions();
  keyboard.Join();
  running.clear();
  ServerLog('>', std::string("QorBBS QorServ ") + kServerVersion + " shut down");
  RestoreServerConsole();
  return 0;
}
