// Where a client connects and how it secures the connection, from the text
// of a -H or -I switch: "host", "host:port", "[v6]:port", or a URL form
// "pop3s://host[:port]" that names the TLS mode. A pure parser: it looks
// nothing up and touches no socket.
#pragma once

#include <string>
#include <string_view>

enum class TlsMode {
  Opportunistic,  // bare form: plain text as ever, upgraded when the server offers STLS/STARTTLS
  Required,       // pop3:// or smtp://: the upgrade must happen before anything secret is sent
  Implicit,       // pop3s:// or smtps://: TLS from the first byte
};

// The two URL schemes of one protocol and their usual ports.
struct ServiceSchemes {
  std::string_view Plain;   // "pop3", "smtp"
  std::string_view Secure;  // "pop3s", "smtps"
  int BarePort;             // port of the bare form: 110, 25
  int PlainPort;            // port of the plain scheme: 110, 587
  int SecurePort;           // port of the secure scheme: 995, 465
};

inline constexpr ServiceSchemes kPop3Schemes{"pop3", "pop3s", 110, 110, 995};
inline constexpr ServiceSchemes kSmtpSchemes{"smtp", "smtps", 25, 587, 465};

struct ServerAddress {
  std::string Host;  // name or address literal, without brackets
  int Port = 0;
  TlsMode Tls = TlsMode::Opportunistic;
};

// False with Error set when the text names another scheme or a port that is
// not a number from 1 to 65535 (URL and bracket forms only: the bare form
// keeps its old reading, in which "host:" and "host:abc" mean port 0).
bool ParseServerAddress(std::string_view Text, const ServiceSchemes& Schemes, ServerAddress& Out,
                        std::string& Error);

// Host and port as one shows them: "mail:110", "[::1]:1110".
std::string HostPortText(const std::string& Host, int Port);
