// The post action: connect to the SMTP server, run the posting loop over
// the outgoing spool, say goodbye. The client is process-wide while it
// lives, so that any end of the run in between still sends QUIT through the
// exit handler.
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <memory>
#include <thread>

#include "mailgate/FatalError.h"
#include "mailgate/MailTls.h"
#include "mailgate/MailActions.h"
#include "mailgate/MailConsole.h"
#include "mailgate/MailExitHandler.h"
#include "mailgate/MailOptions.h"
#include "mailgate/MailScan.h"
#include "mailgate/OutgoingSpool.h"
#include "mailgate/ProtocolTrace.h"
#include "mailgate/SmtpClient.h"
#include "net/NetrcFile.h"
#include "net/ServerAddress.h"
#include "net/SocketFunctions.h"
#include "platform/ExitHandlers.h"
#include "runtime/SystemLog.h"

namespace {

std::unique_ptr<tSMTPclient> gSmtpClient;
std::thread::id gSmtpOwner;

void QuitAndForget() {
  if (!gSmtpClient) return;
  if (std::this_thread::get_id() == gSmtpOwner) {
    gSmtpClient->ReplyWaitMs = 5000;  // the run is ending: do not hang on a silent server
    gSmtpClient->Quit();
    gSmtpClient.reset();
    return;
  }
  // Ending on another thread (a stop signal) while the owner may be using
  // the client: say QUIT without touching the input.
  gSmtpClient->SendStrLn("QUIT");
  (void)gSmtpClient.release();
}

constexpr int kExitServerGone = 250;

// Why the run stopped at a server that wants a login or TLS first; empty
// while nothing like that happened.
std::string gUnauthorized;
bool gLoggedIn = false;  // the session's AUTH was accepted

// The end of a run that could not open its session (TLS, login): the
// messages stay queued, their tries untouched.
[[noreturn]] void SessionFailed(const std::string& host, const std::string& why) {
  LogEntry('!', "SMTP server (" + host + "), " + why + ", aborting.");
  ConsoleLine(" failed.");
  BulletLine(why);
  ConsoleLine();
  SetSmtpQuitHook(nullptr);
  QuitAndForget();
  EndProcess(kExitServerGone);
}


// EHLO, STARTTLS and AUTH as the server and the settings call for.
void OpenSession(tSMTPclient& client, const MailSettingsRecord& settings, const std::string& heloName,
                 std::shared_ptr<TlsContext> (*trust)(const std::string&)) {
  const std::string& host = settings.SmtpHost;
  std::string error;
  if (!client.Ehlo(heloName)) {
    if (client.ReplyMissing) SessionFailed(host, "no reply to EHLO");
    // An old server: HELO per message as ever, which cannot go into TLS.
    if (client.TlsActive() || settings.SmtpTls != TlsMode::Required) {
      if (settings.SmtpCredentialsGiven) SessionFailed(host, "refused EHLO, so no login is possible");
      return;
    }
    SessionFailed(host, "refused EHLO, so STARTTLS is not possible; no mail sent");
  }
  if (!client.TlsActive()) {
    if (client.Offers("STARTTLS")) {
      if (!client.UpgradeWithStartTls(host, heloName, trust(host), error)) SessionFailed(host, error);
    } else if (settings.SmtpTls == TlsMode::Required) {
      SessionFailed(host, "does not offer STARTTLS; no password and no mail sent");
    }
  }
  LogSecured(client, "SMTP", host);

  // The login: -W, with its password from the command line, the
  // environment or netrc; without -W, netrc alone, and only inside TLS.
  std::string user = settings.SmtpUser, password = settings.SmtpPassword;
  if (password.empty() && (settings.SmtpCredentialsGiven || client.TlsActive())) {
    NetrcEntry entry;
    const std::string path = NetrcPath();
    switch (LookupNetrc(path, host, user, entry, error)) {
      case NetrcResult::Found:
        if (user.empty()) user = entry.Login;
        password = entry.Password;
        break;
      case NetrcResult::Refused:
        LogEntry('!', error);
        BulletLine(error);
        break;
      case NetrcResult::NotFound:
      case NetrcResult::NoFile:
        break;
    }
  }
  if (password.empty()) {
    if (settings.SmtpCredentialsGiven) SessionFailed(host, "no password for " + user + " (-W, " +
                                                               "QORMAIL_SMTP_PASSWORD or netrc)");
    return;
  }
  if (!client.TlsActive()) SessionFailed(host, "offers no TLS; the password is not sent in plain text");
  if (!client.Offers("AUTH")) {
    LogEntry('!', "SMTP server (" + host + ") offers no AUTH; sending without a login");
    return;
  }
  if (!client.Authenticate(user, password, error)) SessionFailed(host, error);
  LogEntry('>', "SMTP server (" + host + ") accepted the login of " + user);
  gLoggedIn = true;
}

std::shared_ptr<TlsContext> SmtpTrust(const std::string& host) {
  static std::shared_ptr<TlsContext> trust;
  std::string error;
  if (!trust && !(trust = MailTlsContext(kSmtpTlsVariable, "SMTP", host, error))) SessionFailed(host, error);
  return trust;
}

PostResult SendWith(tSMTPclient& client, const std::string& heloName, std::string_view text, int32_t& stage,
                    std::string& reason) {
  switch (client.SendOneMessage(stage, text, heloName)) {
    case SmtpOutcome::Sent:
      return PostResult::Sent;
    case SmtpOutcome::Refused:
      reason = client.Reason;
      return PostResult::Refused;
    case SmtpOutcome::HeloRefused:
      reason = "the server refused HELO " + heloName + ": \"" + client.LastReply.substr(0, 200) + "\"";
      return PostResult::StopRun;
    case SmtpOutcome::Unauthorized:
      reason = client.Reason;
      gUnauthorized = client.Reason;
      return PostResult::StopRun;
    case SmtpOutcome::Lost:
      reason = client.ReplyMissing ? (client.ConnectionAlive() ? "no reply from the server in time"
                                                                : "connection to the server lost")
                                   : "the server is closing: \"" + client.LastReply.substr(0, 200) + "\"";
      return PostResult::StopRun;
  }
  return PostResult::StopRun;
}

}  // namespace

void PostMail() {
  const MailSettingsRecord& settings = MailSettings();
  FinishInterruptedScan(kOutgoingSpool);

  gSmtpClient = std::make_unique<tSMTPclient>();
  gSmtpOwner = std::this_thread::get_id();
  SetSmtpQuitHook(QuitAndForget);
  tSMTPclient& client = *gSmtpClient;
  TraceDialogue(client, "smtp", settings.SmtpHost);

  BulletPrefix("Connecting to " + settings.SmtpHost + ",");
  std::string ErrorStr;
  if (!client.ConnectToServer(settings.SmtpHost, settings.SmtpPort, ErrorStr)) {
    LogEntry('!', "Unable to connect to SMTP server " + HostPortText(settings.SmtpHost, settings.SmtpPort) + " (" +
                      ErrorStr + "), aborting.");
    FatalError(ErrorStr);
  }

  const std::string& host = settings.SmtpHost;
  if (settings.SmtpTls == TlsMode::Implicit && !client.StartTls(host, SmtpTrust(host), ErrorStr))
    SessionFailed(host, ErrorStr);

  // The greeting is awaited and discarded unread; its absence is named.
  std::string greeting;
  const bool greeted = AwaitGreeting(client, greeting) && !LooksLikeTls(greeting);
  client.FlushInput();
  if (!greeted && client.ConnectionAlive()) {
    const std::string silent = "no greeting within " + std::to_string(kGreetingWaitMs / 1000) + " s";
    SessionFailed(host, client.TlsActive() ? silent
                                           : silent + "; if this port expects TLS from the start, use -Ismtps://" +
                                                 HostPortText(host, settings.SmtpPort));
  }
  if (!client.ConnectionAlive()) {
    LogEntry('!', "SMTP server (" + settings.SmtpHost + "), disconnected client, aborting.");
    ConsoleLine(" failed.");
    ConsoleLine();
    SetSmtpQuitHook(nullptr);
    gSmtpClient.reset();
    EndProcess(kExitServerGone);
  }
  const std::string heloName = HeloName(settings.DomainName);
  OpenSession(client, settings, heloName, SmtpTrust);
  // A plain session without a login goes on as ever, with HELO per message.
  if (!client.TlsActive() && !gLoggedIn) client.Extended = false;
  ConsoleLine(" success!");
  {
    // Commands and the text go out in whole writes; no need to hold back a
    // short last piece of a long text until the server acknowledges the rest.
    int one = 1;
    SockSetOption(client.SockHandle.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  client.FlushInput();
  PostOutgoing(kOutgoingSpool, [&](std::string_view text, int32_t& stage, std::string& reason) {
    return SendWith(client, heloName, text, stage, reason);
  });

  BulletLine("Closing connection to " + settings.SmtpHost);
  SetSmtpQuitHook(nullptr);
  QuitAndForget();
  if (!gUnauthorized.empty()) {
    // Refused for want of a login or TLS: a failed run, the mail kept.
    LogEntry('!', "SMTP server (" + host + "), " + gUnauthorized + ", aborting.");
    BulletLine(gUnauthorized);
    EndProcess(kExitServerGone);
  }
}
