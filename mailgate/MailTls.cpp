// Trust settings of the mail clients.
#include "mailgate/MailTls.h"

#include "platform/Clock.h"
#include "platform/Environment.h"
#include "runtime/SystemLog.h"

std::shared_ptr<TlsContext> MailTlsContext(const char* Variable, const std::string& Service,
                                           const std::string& Host, std::string& Error) {
  const std::string value = GetEnvironment(Variable);
  TlsSettings settings;
  // The words are matched in exact letter case; "Yes" is not taken as "yes".
  if (value.empty() || value == "yes") {
    settings.Verify = TlsVerify::Chain;
  } else if (value == "no") {
    settings.Verify = TlsVerify::None;
    LogEntry('!', "TLS certificate checks are off for " + Service + " server (" + Host + ") (" +
                      Variable + "=no)");
  } else if (!NormalizedFingerprint(value).empty()) {
    settings.Verify = TlsVerify::Fingerprint;
    // The setting goes on as it was written; its normalized form serves here only to tell a
    // fingerprint from a mistyped word.
    settings.PinnedSha256 = value;
    LogEntry('!', "TLS certificate of " + Service + " server (" + Host +
                      ") pinned by its SHA-256 fingerprint, not checked against the trust store");
  } else {
    // Any other value yields no context, so a typing error stops the caller instead of silently
    // choosing a level of checking.
    Error = std::string(Variable) + " must be yes, no or a SHA-256 fingerprint";
    return nullptr;
  }
  return TlsContext::ForClient(settings, Error);
}

void LogSecured(const tTcpClient& Client, const std::string& Service, const std::string& Host) {
  // A connection without TLS has no Tls object and gets no log line.
  if (Client.Tls) LogEntry('>', Service + " connection to " + Host + " secured (" + Client.Tls->Description() + ")");
}

bool LooksLikeTls(const std::string& Line) {
  // 0x16 opens a handshake record and 0x15 an alert; the major version 3 follows in both.
  return Line.size() >= 3 && (Line[0] == '\x15' || Line[0] == '\x16') && Line[1] == '\x03';
}

bool AwaitGreeting(tTcpClient& Client, std::string& Line) {
  const uint64_t deadline = MonotonicMilliseconds() + kGreetingWaitMs;
  while (MonotonicMilliseconds() < deadline && Client.ConnectionAlive()) {
    if (Client.RecvStrLn(Line, InputMode::Peek)) return true;
    Client.WaitForData(10);
  }
  // One last look finds a line that came during the final wait or just before the connection
  // dropped.
  return Client.RecvStrLn(Line, InputMode::Peek);
}
