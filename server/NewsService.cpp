// The NNTP service: start-up (settings, group index), the operator's
// reload, and the connection loop around the socket-free NntpSession.
#include "server/NewsService.h"

#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "net/ByteSource.h"
#include "net/SocketFunctions.h"
#include "net/TlsCertificateStore.h"
#include "net/TlsStream.h"
#include "platform/Environment.h"
#include "server/GroupIndex.h"
#include "server/GroupStats.h"
#include "net/LineAssembler.h"
#include "server/NewsLog.h"
#include "server/NewsSettings.h"
#include "server/NntpSession.h"
#include "runtime/Timer.h"
#include "server/ServerConsole.h"
#include "server/ServerLog.h"
#include "server/ServerReload.h"
#include "server/ServerState.h"
#include "server/ServiceSettings.h"

namespace {

const std::string kNewsTag = "[NEWSSRV]";
// Replies to pipelined commands held back before they are sent.
constexpr size_t kHeldBack = 256 * 1024;

// The news server's certificate and key (QORSERV_TLS_CERT, QORSERV_TLS_KEY),
// read at start and on reload.
TlsCertificateStore& NewsCertificate() {
  static TlsCertificateStore store;
  return store;
}
bool TlsConfigured() { return !GetEnvironment(kTlsCertVariable).empty() || !GetEnvironment(kTlsKeyVariable).empty(); }
bool AuthNeedsTls() { return GetEnvironment(kAuthTlsVariable) == "1"; }

bool LoadCertificate(std::string& Error) {
  const std::string cert = GetEnvironment(kTlsCertVariable), key = GetEnvironment(kTlsKeyVariable);
  if (cert.empty() || key.empty()) {
    Error = std::string("TLS needs both ") + kTlsCertVariable + " and " + kTlsKeyVariable;
    return false;
  }
  return NewsCertificate().Load(cert, key, Error);
}

// Rebuilds the index and reads the settings again; on failure the old ones stay.
void ReloadNewsgroups() {
  std::string error;
  if (!BuildGroupIndex(error)) {
    ServerLog('!', "[NEWSSRV] Reload failed, the old group index stays in force: " + error);
    return;
  }
  if (!LoadServerSettings(error)) ServerLog('!', "[NEWSSRV] Reload: " + error + "; the old settings stay in force");
  ServerLog('>', "[NEWSSRV] Newsgroups reloaded");
}

bool PrepareNews(std::string& Error) {
  SetNewsLog([](char Type, const std::string& Message) { ServerLog(Type, Message); });
  if (!LoadServerSettings(Error) || !BuildGroupIndex(Error)) return false;
  if (TlsConfigured()) {
    if (!LoadCertificate(Error)) return false;
    // Read again with the rest on SIGHUP; a failed read keeps the pair in use.
    AddReloadStep("news TLS certificate", [](std::string& Error) { return NewsCertificate().Reload(Error); });
  }
  ReloadNewsHook() = ReloadNewsgroups;
  return true;
}

// A send or receive error that only means "not now".
bool Transient(int Error) { return Error == EAGAIN || Error == EWOULDBLOCK || Error == EINTR; }

// Sends Text whole. A reader that has not taken it all within IdleSeconds
// (or a stop request) ends the session: false. The limit is for the whole
// text, so a reader taking a byte now and then cannot hold the session.
bool SendWhole(SessionContext& Context, const std::string& Text, int IdleSeconds, TlsStream* Tls) {
  const int fd = Context.Socket().Get();
  size_t done = 0;
  Timer idle;
  StartTimer(idle, SecondsToTicks(uint32_t(IdleSeconds)));
  while (done < Text.size()) {
    const int chunk = int(std::min(Text.size() - done, size_t(INT_MAX)));
    const int n = Tls ? Tls->Send(Text.data() + done, chunk) : SockSend(fd, Text.data() + done, chunk, 0);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && !Transient(SockErrorNo())) return false;
    if (Context.StopRequested() || TimerExpired(idle)) return false;
    SockWaitWritable(fd, 100);
  }
  return true;
}

// The TLS handshake with a caller, bounded by the idle limit (and never
// longer than kHandshakeLimitMs); null after a failure, which is logged.
constexpr int kHandshakeLimitMs = 30000;
std::shared_ptr<TlsStream> Handshake(SessionContext& Context, int IdleSeconds) {
  auto context = NewsCertificate().Current();
  auto tls = std::make_shared<TlsStream>();
  std::string error;
  const int limit = std::min(IdleSeconds * 1000, kHandshakeLimitMs);
  if (!context || !tls->Accept(Context.Socket().Get(), context, limit, error)) {
    Context.Log('!', "TLS handshake failed: " + (context ? error : std::string("no certificate")));
    return nullptr;
  }
  Context.Log('>', "TLS started (" + tls->Description() + ")");
  return tls;
}

// One reader's connection, in plain text (upgraded by STARTTLS when the
// server has a certificate) or, with Implicit, in TLS from the first byte.
void RunNewsSession(SessionContext& Context, bool Implicit) {
  static const int idleSeconds = EnvironmentNumber(kNewsTag, "QORSERV_NEWS_IDLE", kNewsIdleSeconds, 1, 86400);
  const int fd = Context.Socket().Get();
  // Every reply goes out whole in one write, so Nagle's algorithm can only
  // hold back the tail of a batch's replies until the reader's delayed ACK.
  const int one = 1;
  SockSetOption(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::shared_ptr<TlsStream> tls;
  if (Implicit && !(tls = Handshake(Context, idleSeconds))) return;

  NntpSessionSettings settings;
  settings.IpAddress = Context.IpAddress();
  settings.LowLoad = Options().LowLoad;
  static const int maxGroups = EnvironmentNumber(kNewsTag, "QORSERV_NEWS_MAX_GROUPS", 25, 1, 10000);
  settings.MaxPostGroups = maxGroups;
  settings.Pause = [&Context](int Ms) { Context.Pause(Ms); };
  settings.TlsAvailable = NewsCertificate().Current() != nullptr;
  settings.TlsActive = tls != nullptr;
  settings.AuthNeedsTls = AuthNeedsTls();
  bool sendFailed = false;
  settings.Flush = [&Context, &sendFailed, &tls](std::string& Out) {
    if (!sendFailed && !SendWhole(Context, Out, idleSeconds, tls.get())) sendFailed = true;
    Out.clear();
  };
  NntpSession session(settings);
  LineAssembler input;
  std::string out;
  session.Greet(out);
  if (!SendWhole(Context, out, idleSeconds, tls.get())) return;
  Timer idle;
  StartTimer(idle, SecondsToTicks(uint32_t(idleSeconds)));
  SocketByteSource source(Context.Socket());
  char buf[16384];
  bool peerGone = false;
  while (!session.Ended() && !Context.StopRequested()) {
    out.clear();
    std::string line;
    session.BeginBatch();
    bool commandSeen = false;  // an empty line does not keep the session alive
    while (!session.Ended() && !session.TlsRequested() && input.Next(line)) {
      commandSeen = commandSeen || !line.empty();
      session.HandleLine(std::move(line), out);
      if (sendFailed) break;
      // Pipelined commands are answered together, but never more than this held back.
      if (out.size() >= kHeldBack) {
        if (!SendWhole(Context, out, idleSeconds, tls.get())) sendFailed = true;
        out.clear();
        if (sendFailed) break;
      }
    }
    session.EndBatch();
    if (commandSeen) StartTimer(idle, SecondsToTicks(uint32_t(idleSeconds)));
    if (sendFailed) return;
    if (!out.empty() && !SendWhole(Context, out, idleSeconds, tls.get())) return;
    if (out.capacity() > 2 * kHeldBack) std::string().swap(out);  // a long reply is not kept
    if (session.TlsRequested()) {
      // What came behind STARTTLS was sent in plain text before the
      // handshake: it is dropped unread, never taken as commands.
      input = LineAssembler();
      if (!(tls = Handshake(Context, idleSeconds))) break;
      session.TlsStarted();
      StartTimer(idle, SecondsToTicks(uint32_t(idleSeconds)));
      continue;
    }
    if (session.Ended() || peerGone) break;
    if (TimerExpired(idle)) {
      Context.Log('>', "Connection timedout");
      break;
    }
    if (!(tls && tls->HasBuffered()) && !SockWaitReadable(fd, 100)) {
      std::string().swap(out);  // a session that waits keeps no room for replies
      continue;
    }
    const int n = tls ? tls->Receive(buf, int(sizeof buf)) : source.Receive(buf, int(sizeof buf));
    if (n > 0) {
      input.Add(buf, size_t(n));
    } else if (n == 0 || !Transient(SockErrorNo())) {
      peerGone = true;  // what was received before is still answered
    }
  }
  if (tls) tls->Shutdown();
  session.ConnectionLost();
}

void NewsSession(SessionContext& Context) { RunNewsSession(Context, false); }
void NewsTlsSession(SessionContext& Context) { RunNewsSession(Context, true); }

ServiceDefinition MakeNews() {
  ServiceDefinition s;
  s.Kind = ServiceKind::News;
  s.Bit = kServiceNews;
  s.LogTag = "[NEWSSRV]";
  s.ListName = "News";
  s.PanelName = "(News)";
  s.Prepare = PrepareNews;
  s.Port = [] {
    int fromFile = NewsServerSettings().Port.Get();
    if (fromFile <= 0 || fromFile > 65535) fromFile = kNewsDefaultPort;
    return EnvironmentNumber(kNewsTag, "QORSERV_NEWS_PORT", fromFile, 1, 65535);
  };
  s.Limit = [] {
    int limit = NewsServerSettings().MaxSessions.Get();
    return limit <= 0 || limit > kNewsDefaultLimit ? kNewsDefaultLimit : limit;
  };
  // One address cannot take every session; tests with many local readers lift the cap.
  s.PerAddressLimit = EnvironmentNumber(kNewsTag, "QORSERV_NEWS_PER_HOST", kNewsPerHost, 0, kNewsDefaultLimit);
  s.RefusalText = kNewsBusyReply;
  s.FiringUp = std::string("QorBBS NEWSSRV ") + kServerVersion + " firing up";
  s.Session = NewsSession;
  return s;
}

ServiceDefinition MakeNewsTls() {
  ServiceDefinition s = MakeNews();
  s.PanelName = "(NNTPS)";
  s.Prepare = nullptr;  // the news service read the settings and the certificate
  s.Port = [] { return EnvironmentNumber(kNewsTag, kNntpsPortVariable, kNntpsDefaultPort, 1, 65535); };
  s.Wanted = TlsConfigured;
  s.FiringUp = std::string("QorBBS NEWSSRV ") + kServerVersion + " NNTPS (TLS) firing up";
  s.Session = NewsTlsSession;
  return s;
}

void ShowLine(const std::string& Line) { std::printf("%s\n", Line.c_str()); }

}  // namespace

const ServiceDefinition& NewsService() {
  static const ServiceDefinition service = MakeNews();
  return service;
}

const ServiceDefinition& NewsTlsService() {
  static const ServiceDefinition service = MakeNewsTls();
  return service;
}

int WriteNewsStatistics() { return WriteStatisticsReport("", ShowLine) ? 0 : 1; }
