// The collect action: connect to the POP3 server, log in, run the
// collection loop, say goodbye. The client is process-wide while it lives,
// so that any end of the run in between (a refused login, a fatal error, a
// stop signal) still sends QUIT through the exit handler.
#include <cstdlib>
#include <memory>
#include <thread>

#include "mailgate/CollectNewMail.h"
#include "mailgate/DiskTrouble.h"
#include "mailgate/FatalError.h"
#include "mailgate/MailActions.h"
#include "mailgate/MailConsole.h"
#include "mailgate/MailExitHandler.h"
#include "mailgate/MailOptions.h"
#include "mailgate/MailTls.h"
#include "mailgate/Pop3Client.h"
#include "net/ServerAddress.h"
#include "mailgate/ProtocolTrace.h"
#include "platform/ExitHandlers.h"
#include "platform/Keyboard.h"
#include "runtime/SystemLog.h"

namespace {
// Made before main starts, so it is destroyed only after the exit handler
// has used it.
std::unique_ptr<tPOP3client> gPop3Client;
// The thread that uses the client; the run may end on another one (a stop
// signal is taken on a thread of its own while the collection goes on).
std::thread::id gPop3Owner;
// The session's hold on the spool: flushed before any QUIT, since the
// server deletes what this session spooled once the QUIT is accepted.
CollectedUids* gCollected = nullptr;

void QuitAndForget() {
  if (!gPop3Client) return;
  if (gCollected && !gCollected->SyncSpool()) {
    ReportDiskTrouble(std::string("Unable to flush ") + kIncomingSpool + ", no QUIT sent");
    (void)gPop3Client.release();
    return;
  }
  if (std::this_thread::get_id() == gPop3Owner) {
    gPop3Client->Quit();
    gPop3Client.reset();
    return;
  }
  // The owner may be reading from the client this very moment: say QUIT
  // without touching the input, and leave the object to the end of the process.
  gPop3Client->SendStrLn("QUIT");
  (void)gPop3Client.release();
}

constexpr int kExitLoginRefused = 250;
// The end of a run that could not log in: the "!" line says why.
[[noreturn]] void LoginFailed(const std::string& host, const std::string& why) {
  LogEntry('!', "POP3 server (" + host + "), " + why + ", aborting.");
  ConsoleLine(" failed.");
  BulletLine(why);
  ConsoleLine();
  EndProcess(kExitLoginRefused);
}
}  // namespace

void CollectMail(const std::string& UserName, const std::string& Password) {
  const MailSettingsRecord& settings = MailSettings();
  // Escape aborts a retrieval; any other key is read and ignored.
  ConsoleKeys keys;
  gPop3Client = std::make_unique<tPOP3client>();
  gPop3Owner = std::this_thread::get_id();
  SetPop3QuitHook(QuitAndForget);
  tPOP3client& client = *gPop3Client;
  client.OnAbort = [&keys] { return keys.KeyPressed() && keys.ReadKey() == kKeyEscape; };
  client.UserName = UserName;
  client.Password = Password;

  TraceDialogue(client, "pop3", settings.Pop3Host);
  BulletPrefix("Connecting to " + settings.Pop3Host + ",");
  std::string ErrorStr;
  if (!client.ConnectToServer(settings.Pop3Host, settings.Pop3Port, ErrorStr)) {
    LogEntry('!', "Unable to connect to POP3 server " + HostPortText(settings.Pop3Host, settings.Pop3Port) + " (" +
                      ErrorStr + "), aborting.");
    FatalError(ErrorStr);
  }

  const std::string& host = settings.Pop3Host;
  std::shared_ptr<TlsContext> trust;
  auto tlsContext = [&] {
    std::string error;
    if (!trust && !(trust = MailTlsContext(kPop3TlsVariable, "POP3", host, error))) LoginFailed(host, error);
    return trust;
  };
  if (settings.Pop3Tls == TlsMode::Implicit && !client.StartTls(host, tlsContext(), ErrorStr))
    LoginFailed(host, ErrorStr);

  // The greeting is awaited and discarded unread; its absence is named.
  std::string greeting;
  if (!AwaitGreeting(client, greeting)) {
    if (client.TlsActive() || !client.ConnectionAlive())
      LoginFailed(host, "no greeting within " + std::to_string(kGreetingWaitMs / 1000) + " s");
    LoginFailed(host, "no greeting within " + std::to_string(kGreetingWaitMs / 1000) +
                          " s; if this port expects TLS from the start, use -Hpop3s://" +
                          HostPortText(host, settings.Pop3Port));
  }
  if (!client.TlsActive() && LooksLikeTls(greeting))
    LoginFailed(host, "the server speaks TLS from the start; use -Hpop3s://" + HostPortText(host, settings.Pop3Port));
  if (!client.FlushInput()) client.Flooded = true;

  if (!client.TlsActive()) {
    client.AskCapabilities();
    if (client.Capabilities.Offers("STLS")) {
      if (!client.UpgradeWithStls(host, tlsContext(), ErrorStr)) LoginFailed(host, ErrorStr);
    } else if (settings.Pop3Tls == TlsMode::Required) {
      LoginFailed(host, "does not offer STLS, no password sent");
    }
  }
  LogSecured(client, "POP3", host);

  if (!client.Authenticate()) {
    if (client.Flooded)
      LogEntry('!', "POP3 server (" + settings.Pop3Host + ") sends without a pause, aborting.");
    else
      LogEntry('!', "POP3 server (" + settings.Pop3Host + "), refused authentication, aborting.");
    if (!client.Flooded && !client.LastResponse.empty())
      LogEntry('!', "POP3 server (" + settings.Pop3Host + ") said: " + client.LastResponse);
    ConsoleLine(" failed.");
    ConsoleLine();
    EndProcess(kExitLoginRefused);
  }
  ConsoleLine(" success!");

  if (!client.FlushInput()) client.Flooded = true;
  CollectedUids ids(kCollectedUidFile, kIncomingSpool,
                    settings.Pop3Host + ":" + std::to_string(settings.Pop3Port) + " " + UserName);
  gCollected = &ids;
  CollectEnd ending = CollectNewMail(client, ids);

  BulletLine("Closing connection to " + settings.Pop3Host);
  SetPop3QuitHook(nullptr);
  gCollected = nullptr;
  // A server out of step gets no QUIT: its answer could not be told from
  // the rest of what it sends, and the deletions must not count as done.
  // Nor does one whose spool entries are not safe on disk.
  bool flushed = ids.SyncSpool();
  if (!flushed) ReportDiskTrouble(std::string("Unable to flush ") + kIncomingSpool + ", no QUIT sent");
  bool quitAccepted = flushed && ending != CollectEnd::Broken && client.Quit();
  client.Disconnect();
  gPop3Client.reset();
  ids.Finish(quitAccepted, ending == CollectEnd::Whole ? CollectedUids::Walk::Whole
                                                       : CollectedUids::Walk::Partial);
}
