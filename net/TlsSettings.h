// What a TLS connection trusts and how long its handshake may take. The
// defaults are the safe ones: the peer's chain is checked against the
// system's trust store (OpenSSL's default paths, so SSL_CERT_FILE and
// SSL_CERT_DIR are honoured) and its certificate must name the host.
#pragma once

#include <string>

enum class TlsVerify {
  Chain,        // trust store and host name (the default)
  Fingerprint,  // exactly the certificate whose SHA-256 digest is PinnedSha256
  None,         // anything: the operator asked for it by name
};

struct TlsSettings {
  TlsVerify Verify = TlsVerify::Chain;
  // SHA-256 digest of the one certificate to trust, as hex with or without
  // colons, any case (the form `openssl x509 -fingerprint -sha256` prints).
  std::string PinnedSha256;
  // A handshake that has not finished by then is given up.
  int HandshakeTimeoutMs = 30000;
};

// The digest as 64 lower-case hex digits without colons; empty when Text is
// not a SHA-256 digest.
std::string NormalizedFingerprint(const std::string& Text);
