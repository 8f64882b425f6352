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
#include "server/GroupIndex.h"
#include "server/GroupStats.h"
#include "net/LineAssembler.h"
#include "server/NewsLog.h"
#include "server/NewsSettings.h"
#include "server/NntpSession.h"
#include "runtime/Timer.h"
#include "server/ServerConsole.h"
#include "server/ServerLog.h"
#include "server/ServerState.h"
#include "server/ServiceSettings.h"

namespace {

const std::string kNewsTag = "[NEWSSRV]";
// Replies to pipelined commands held back before they are sent.
constexpr size_t kHeldBack = 256 * 1024;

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
  ReloadNewsHook() = ReloadNewsgroups;
  return true;
}

// A send or receive error that only means "not now".
bool Transient(int Error) { return Error == EAGAIN || Error == EWOULDBLOCK || Error == EINTR; }

// Sends Text whole. A reader that has not taken it all within IdleSeconds
// (or a stop request) ends the session: false. The limit is for the whole
// text, so a reader taking a byte now and then cannot hold the session.
bool SendWhole(SessionContext& Context, const std::string& Text, int IdleSeconds) {
  const int fd = Context.Socket().Get();
  size_t done = 0;
  Timer idle;
  StartTimer(idle, SecondsToTicks(uint32_t(IdleSeconds)));
  while (done < Text.size()) {
    const int n = SockSend(fd, Text.data() + done, int(std::min(Text.size() - done, size_t(INT_MAX))), 0);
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

void NewsSession(SessionContext& Context) {
  static const int idleSeconds = EnvironmentNumber(kNewsTag, "QORSERV_NEWS_IDLE", kNewsIdleSeconds, 1, 86400);
  NntpSessionSettings settings;
  settings.IpAddress = Context.IpAddress();
  settings.LowLoad = Options().LowLoad;
  static const int maxGroups = EnvironmentNumber(kNewsTag, "QORSERV_NEWS_MAX_GROUPS", 25, 1, 10000);
  settings.MaxPostGroups = maxGroups;
  settings.Pause = [&Context](int Ms) { Context.Pause(Ms); };
  bool sendFailed = false;
  settings.Flush = [&Context, &sendFailed](std::string& Out) {
    if (!sendFailed && !SendWhole(Context, Out, idleSeconds)) sendFailed = true;
    Out.clear();
  };
  NntpSession session(settings);
  LineAssembler input;
  std::string out;
  session.Greet(out);
  if (!SendWhole(Context, out, idleSeconds)) return;
  Timer idle;
  StartTimer(idle, SecondsToTicks(uint32_t(idleSeconds)));
  const int fd = Context.Socket().Get();
  // Every reply goes out whole in one write, so Nagle's algorithm can only
  // hold back the tail of a batch's replies until the reader's delayed ACK.
  const int one = 1;
  SockSetOption(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SocketByteSource source(Context.Socket());
  char buf[16384];
  bool peerGone = false;
  while (!session.Ended() && !Context.StopRequested()) {
    out.clear();
    std::string line;
    session.BeginBatch();
    bool commandSeen = false;  // an empty line does not keep the session alive
    while (!session.Ended() && input.Next(line)) {
      commandSeen = commandSeen || !line.empty();
      session.HandleLine(std::move(line), out);
      if (sendFailed) break;
      // Pipelined commands are answered together, but never more than this held back.
      if (out.size() >= kHeldBack) {
        if (!SendWhole(Context, out, idleSeconds)) sendFailed = true;
        out.clear();
        if (sendFailed) break;
      }
    }
    session.EndBatch();
    if (commandSeen) StartTimer(idle, SecondsToTicks(uint32_t(idleSeconds)));
    if (sendFailed) return;
    if (!out.empty() && !SendWhole(Context, out, idleSeconds)) return;
    if (out.capacity() > 2 * kHeldBack) std::string().swap(out);  // a long reply is not kept
    if (session.Ended() || peerGone) break;
    if (TimerExpired(idle)) {
      Context.Log('>', "Connection timedout");
      break;
    }
    if (!SockWaitReadable(fd, 100)) {
      std::string().swap(out);  // a session that waits keeps no room for replies
      continue;
    }
    const int n = source.Receive(buf, int(sizeof buf));
    if (n > 0) {
      input.Add(buf, size_t(n));
    } else if (n == 0 || !Transient(SockErrorNo())) {
      peerGone = true;  // what was received before is still answered
    }
  }
  session.ConnectionLost();
}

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

void ShowLine(const std::string& Line) { std::printf("%s\n", Line.c_str()); }

}  // namespace

const ServiceDefinition& NewsService() {
  static const ServiceDefinition service = MakeNews();
  return service;
}

int WriteNewsStatistics() { return WriteStatisticsReport("", ShowLine) ? 0 : 1; }
