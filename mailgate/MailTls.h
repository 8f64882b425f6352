// The TLS side of qormail's two clients: the trust each one uses (from
// QORMAIL_POP3_TLS_VERIFY and QORMAIL_SMTP_TLS_VERIFY), the log line of a
// run that weakens it, and the log line of a secured connection.
#pragma once

#include <memory>
#include <string>

#include "net/TcpClient.h"
#include "net/TlsContext.h"

inline constexpr const char* kPop3TlsVariable = "QORMAIL_POP3_TLS_VERIFY";
inline constexpr const char* kSmtpTlsVariable = "QORMAIL_SMTP_TLS_VERIFY";

// The client context for Service ("POP3", "SMTP") at Host. The variable may
// be empty or "yes" (the certificate must chain to the system's store and
// name the host), "no" (no checks), or a SHA-256 fingerprint (exactly that
// certificate). The weaker two say so in a "!" log line. Null with Error set
// for any other value.
std::shared_ptr<TlsContext> MailTlsContext(const char* Variable, const std::string& Service,
                                           const std::string& Host, std::string& Error);

// "> POP3 connection to HOST secured (TLSv1.3, ...)".
void LogSecured(const tTcpClient& Client, const std::string& Service, const std::string& Host);

// A server greets at once; one that says nothing for this long most likely
// waits for a TLS handshake, and the run says so instead of waiting on.
inline constexpr int kGreetingWaitMs = 10000;
// Waits up to kGreetingWaitMs for the server's first line, without taking
// it; false when none came.
bool AwaitGreeting(tTcpClient& Client, std::string& Line);

// True when a first reply line is the start of a TLS record (a handshake
// or an alert), which a server that expects TLS from the first byte sends.
bool LooksLikeTls(const std::string& Line);
