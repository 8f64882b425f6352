// The post action: connect to the SMTP server, run the posting loop over
// the outgoing spool, say goodbye. The client is process-wide while it
// lives, so that any end of the run in between still sends QUIT through the
// exit handler.
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <memory>
#include <thread>

#include "mailgate/FatalError.h"
#include "mailgate/MailActions.h"
#include "mailgate/MailConsole.h"
#include "mailgate/MailExitHandler.h"
#include "mailgate/MailOptions.h"
#include "mailgate/MailScan.h"
#include "mailgate/OutgoingSpool.h"
#include "mailgate/ProtocolTrace.h"
#include "mailgate/SmtpClient.h"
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
    LogEntry('!', "Unable to connect to SMTP server " + settings.SmtpHost + ":" + std::to_string(settings.SmtpPort) +
                      " (" + ErrorStr + "), aborting.");
    FatalError(ErrorStr);
  }

  // The greeting is awaited and discarded unread.
  client.WaitForLine();
  client.FlushInput();
  if (!client.ConnectionAlive()) {
    LogEntry('!', "SMTP server (" + settings.SmtpHost + "), disconnected client, aborting.");
    ConsoleLine(" failed.");
    ConsoleLine();
    SetSmtpQuitHook(nullptr);
    gSmtpClient.reset();
    EndProcess(kExitServerGone);
  }
  ConsoleLine(" success!");
  {
    // Commands and the text go out in whole writes; no need to hold back a
    // short last piece of a long text until the server acknowledges the rest.
    int one = 1;
    SockSetOption(client.SockHandle.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  client.FlushInput();
  const std::string heloName = HeloName(settings.DomainName);
  PostOutgoing(kOutgoingSpool, [&](std::string_view text, int32_t& stage, std::string& reason) {
    return SendWith(client, heloName, text, stage, reason);
  });

  BulletLine("Closing connection to " + settings.SmtpHost);
  SetSmtpQuitHook(nullptr);
  QuitAndForget();
}
