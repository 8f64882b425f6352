// The -H and -I address forms.
#include "net/ServerAddress.h"

#include <arpa/inet.h>

#include <cctype>

namespace {
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts to unsigned char matter: tolower is undefined for negative values other than EOF,
  // which a plain char above 127 can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsIpv6Literal(std::string_view text) {
  in6_addr a{};
  // inet_pton wants a NUL-terminated string, which a view does not promise, hence the copy. It
  // takes the bare literal only, so brackets or a port make it fail.
  return inet_pton(AF_INET6, std::string(text).c_str(), &a) == 1;
}

// The old reading of a number: leading blanks skipped, anything but a whole
// decimal integer gives 0.
int OldNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = !text.empty() && text.front() == '-';
  if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
  // Nine digits at most keep n within an int. The sign is already removed and does not count, but
  // leading zeros do.
  if (text.empty() || text.size() > 9) return 0;
  int n = 0;
  for (char c : text) {
    // One odd character voids the whole number: "25x" gives 0, not 25.
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

bool StrictPort(std::string_view text, int& port) {
  // Five digits are enough for 65535 and bound n at 99999, so the sum cannot overflow. port is
  // written only on success, which leaves a preset default alone otherwise.
  if (text.empty() || text.size() > 5) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return false;
  port = n;
  return true;
}

// host, host:port or [v6]:port, strictly (URL forms and every bracketed literal).
bool ParseStrictHostPort(std::string_view text, ServerAddress& out, std::string& error) {
  std::string_view host = text, port;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    // For "[::1]:1110" close is 4, and the three characters from index 1 are the literal "::1".
    if (close == std::string_view::npos || !IsIpv6Literal(text.substr(1, close - 1))) {
      error = "Not an IPv6 address in brackets: " + std::string(text);
      return false;
    }
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    // With nothing behind the bracket, out.Port keeps the default that ParseServerAddress put
    // there. A lone ":" is an error, since StrictPort refuses empty text.
    if (!rest.empty()) {
      if (rest.front() != ':') {
        error = "Unexpected text after the address: " + std::string(text);
        return false;
      }
      port = rest.substr(1);
      if (!StrictPort(port, out.Port)) {
        error = "Not a port number: " + std::string(port);
        return false;
      }
    }
  } else if (IsIpv6Literal(text)) {
    host = text;  // an IPv6 literal without brackets has no port
  } else {
    // IPv6 literals are handled by now, so the first colon can only start a port. "a:b:1" fails
    // with "b:1" as the port.
    size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (!StrictPort(port, out.Port)) {
        error = "Not a port number: " + std::string(port);
        return false;
      }
    }
  }
  if (host.empty()) {
    error = "No host name in " + std::string(text);
    return false;
  }
  out.Host = std::string(host);
  return true;
}
}  // namespace

bool ParseServerAddress(std::string_view Text, const ServiceSchemes& Schemes, ServerAddress& Out,
                        std::string& Error) {
  Error.clear();
  // Clears what an earlier parse left. A failed parse may still leave the mode and port set below,
  // so Out counts only when the result is true.
  Out = ServerAddress{};
  size_t schemeEnd = Text.find("://");
  if (schemeEnd != std::string_view::npos) {
    std::string_view scheme = Text.substr(0, schemeEnd);
    // Whole schemes are compared, so "pop3" does not match "pop3s" and the order of the two tests
    // is free.
    if (SameLetters(scheme, Schemes.Secure)) {
      Out.Tls = TlsMode::Implicit;
      Out.Port = Schemes.SecurePort;
    } else if (SameLetters(scheme, Schemes.Plain)) {
      Out.Tls = TlsMode::Required;
      Out.Port = Schemes.PlainPort;
    } else {
      Error = "Unknown scheme " + std::string(scheme) + ":// (" + std::string(Schemes.Plain) +
              ":// or " + std::string(Schemes.Secure) + ":// expected)";
      return false;
    }
    std::string_view rest = Text.substr(schemeEnd + 3);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find_first_of("/@?#") != std::string_view::npos) {
      Error = "Only a host and a port may follow " + std::string(scheme) + "://";
      return false;
    }
    return ParseStrictHostPort(rest, Out, Error);
  }
  Out.Tls = TlsMode::Opportunistic;
  // The default goes in before parsing, so a port in the text simply replaces it.
  Out.Port = Schemes.BarePort;
  // IPv6 literals must leave here: the old form would cut "::1" at its first colon into an empty
  // host and port 0.
  if ((!Text.empty() && Text.front() == '[') || IsIpv6Literal(Text))
    return ParseStrictHostPort(Text, Out, Error);
  // The old form: the host is the text before the first ":", the port the number after it.
  size_t colon = Text.find(':');
  if (colon == std::string_view::npos) {
    Out.Host = std::string(Text);
  } else {
    Out.Host = std::string(Text.substr(0, colon));
    Out.Port = OldNumber(Text.substr(colon + 1));
  }
  return true;
}

std::string HostPortText(const std::string& Host, int Port) {
  // Host names and IPv4 addresses contain no colon, so one marks an IPv6 literal. The brackets
  // keep its colons apart from the one before the port.
  bool v6 = Host.find(':') != std::string::npos;
  return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}
