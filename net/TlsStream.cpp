// TLS over the suite's own socket calls: OpenSSL reads and writes through a
// small BIO that calls SockRecv and SockSend, so a closed peer never raises
// SIGPIPE and the error numbers land where the line input looks for them.
#include "net/TlsStream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "net/SocketFunctions.h"
#include "platform/Clock.h"

namespace {
// Runs a TLS session over a socket that belongs to the caller. Connect and Accept both go through
// Begin, which ties a new session to the socket by a custom BIO, and then Handshake, which repeats
// the OpenSSL call until it succeeds, fails or runs out of time. After that Receive, Peek and Send
// pass each OpenSSL result through Transfer, which turns it into a recv-like count and socket
// error number. OpenSSL's error queue belongs to the thread, not the session, so it is cleared
// before each of these operations.
int SocketOf(BIO* bio) { return int(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

int BioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  int r = SockSend(SocketOf(bio), data, length, 0);
  // The retry flag is what makes OpenSSL report "want write" instead of a fatal system error; an
  // interrupted call counts as one to repeat.
  if (r < 0 && (SockErrorNo() == kSockWouldBlock || SockErrorNo() == EINTR)) BIO_set_retry_write(bio);
  return r;
}

int BioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  int r = SockRecv(SocketOf(bio), data, length, 0);
  if (r < 0 && (SockErrorNo() == kSockWouldBlock || SockErrorNo() == EINTR)) BIO_set_retry_read(bio);
  return r;
}

// OpenSSL flushes the BIO during the handshake and takes a result of 0 as failure, so the flush
// must answer 1 although nothing is buffered here.
long BioControl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH || command == BIO_CTRL_DUP ? 1 : 0;
}

BIO_METHOD* SocketMethod() {
  // Made once, on first use, and shared by all sessions for the life of the process.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qor socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    return m;
  }();
  return method;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Why a handshake failed, in words an operator can act on.
std::string HandshakeFailure(SSL* ssl, int sslError, const std::string& peer) {
  long verify = SSL_get_verify_result(ssl);
  // Peeking leaves the queue intact for TlsErrorText at the end, which empties it.
  unsigned long first = ERR_peek_error();
  // Both tests are needed: with verification off the verify result can be bad while the handshake
  // failed for another reason.
  if (verify != X509_V_OK && ERR_GET_REASON(first) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    ERR_clear_error();
    return "Certificate of " + peer + " not accepted: " + X509_verify_cert_error_string(verify);
  }
  // Plain text gets parsed as a record header: in a greeting starting "220", the "20" stands where
  // the version bytes belong.
  int reason = ERR_GET_REASON(first);
  if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
      reason == SSL_R_HTTP_REQUEST) {
    ERR_clear_error();
    return peer + " does not speak TLS on this port (it sent plain text)";
  }
  if (sslError == SSL_ERROR_SYSCALL && first == 0)
    return peer + " closed the connection during the TLS handshake";
  return "TLS handshake with " + peer + " failed: " + TlsErrorText();
}

std::string HexDigest(const unsigned char* digest, unsigned length, bool colons) {
  std::string text;
  // Two digits and the terminating null. Bytes 0x0A 0xFF give "0A:FF" with colons and "0aff"
  // without, the latter matching the form of NormalizedFingerprint.
  char hex[3];
  for (unsigned i = 0; i < length; ++i) {
    if (colons && i) text += ':';
    std::snprintf(hex, sizeof hex, colons ? "%02X" : "%02x", digest[i]);
    text += hex;
  }
  return text;
}

std::string CertificateSha256(SSL* ssl, bool colons) {
  // A borrowed pointer, so it must not be freed here.
  X509* cert = SSL_get0_peer_certificate(ssl);
  if (!cert) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return "";
  return HexDigest(digest, length, colons);
}
}  // namespace

// Frees the BIO along with the session, but leaves the socket open.
TlsStream::~TlsStream() { SSL_free(Session); }

// Call it once per object: Session is overwritten without a look at an earlier one.
bool TlsStream::Begin(int Socket, std::shared_ptr<TlsContext> context, std::string& Error) {
  ERR_clear_error();
  Context = std::move(context);
  Session = SSL_new(Context->Get());
  BIO* bio = Session ? BIO_new(SocketMethod()) : nullptr;
  if (!bio) {
    Error = "Cannot set up TLS: " + TlsErrorText();
    return false;
  }
  // The descriptor itself travels in the data pointer, so there is nothing to allocate or free;
  // SocketOf converts it back.
  BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(Socket)));
  // OpenSSL refuses to read or write through a BIO not marked as initialised.
  BIO_set_init(bio, 1);
  // The session takes over the BIO, here one for both directions.
  SSL_set_bio(Session, bio, bio);
  return true;
}

bool TlsStream::Connect(int Socket, const std::string& Host, std::shared_ptr<TlsContext> context,
                        std::string& Error) {
  if (!Begin(Socket, std::move(context), Error)) return false;
  SSL_set_connect_state(Session);
  const TlsSettings& settings = Context->Settings();
  // Server Name Indication carries names only, never address literals.
  if (!IsIpLiteral(Host)) SSL_set_tlsext_host_name(Session, Host.c_str());
  if (settings.Verify == TlsVerify::Chain) {
    // OpenSSL 3 takes an address literal as one and checks the certificate's IP entries.
    SSL_set_hostflags(Session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // Set before the handshake, so that a wrong host name makes the handshake itself fail.
    if (SSL_set1_host(Session, Host.c_str()) != 1) {
      Error = "Cannot check the certificate against " + Host + ": " + TlsErrorText();
      return false;
    }
  }
  if (!Handshake(Role::Client, settings.HandshakeTimeoutMs, Host, Error)) return false;
  if (settings.Verify == TlsVerify::Fingerprint) {
    std::string want = NormalizedFingerprint(settings.PinnedSha256);
    std::string got = CertificateSha256(Session, false);
    // A pin that is not 64 hex digits gives an empty want. Without the first test it would equal
    // the empty digest of a peer with no certificate.
    if (want.empty() || got != want) {
      Error = "Certificate of " + Host + " not accepted: its SHA-256 fingerprint " +
              CertificateSha256(Session, true) + " is not the one pinned";
      Shutdown();
      return false;
    }
  }
  return true;
}

bool TlsStream::Accept(int Socket, std::shared_ptr<TlsContext> context, int TimeoutMs,
                       std::string& Error) {
  if (!Begin(Socket, std::move(context), Error)) return false;
  SSL_set_accept_state(Session);
  return Handshake(Role::Server, TimeoutMs, "the caller", Error);
}

bool TlsStream::Handshake(Role role, int timeoutMs, const std::string& peer, std::string& error) {
  const int socket = SocketOf(SSL_get_rbio(Session));
  // A timeout of zero or less still allows one attempt before giving up.
  const uint64_t deadline = MonotonicMilliseconds() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    ERR_clear_error();
    int r = role == Role::Client ? SSL_connect(Session) : SSL_accept(Session);
    if (r == 1) return true;
    int e = SSL_get_error(Session, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      error = HandshakeFailure(Session, e, peer);
      return false;
    }
    uint64_t now = MonotonicMilliseconds();
    if (now >= deadline) {
      error = "TLS handshake with " + peer + " timed out after " +
              std::to_string((timeoutMs + 999) / 1000) + " s";
      return false;
    }
    // Waits for the time left but at most a second per pass: with 250 ms left it waits 250.
    int wait = int(std::min<uint64_t>(deadline - now, 1000));
    if (e == SSL_ERROR_WANT_READ)
      SockWaitReadable(socket, wait);
    else
      SockWaitWritable(socket, wait);
  }
}

// Call it straight after the OpenSSL operation, since SSL_get_error also looks at the thread's
// error queue.
int TlsStream::Transfer(int result) {
  if (result > 0) return result;
  int e = SSL_get_error(Session, result);
  switch (e) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // Either direction may be wanted whatever the operation, as a read can need to write first;
      // callers see only "nothing can move now".
      SockSetErrorNo(kSockWouldBlock);
      return -1;
    case SSL_ERROR_ZERO_RETURN:
      SockSetErrorNo(0);
      return 0;
    case SSL_ERROR_SYSCALL:
      if (ERR_peek_error() == 0 && SockErrorNo() == 0) return 0;  // the peer just closed
      [[fallthrough]];
    default:
      ERR_clear_error();
      Failed = true;
      // A broken session cannot be read any further: the line input takes it as a lost connection.
      SockSetErrorNo(ECONNRESET);
      return -1;
  }
}

// Without a session or with no room in Buf the result is 0, the same as at the peer's end.
int TlsStream::Receive(char* Buf, int Len) {
  if (!Session || Len <= 0) return 0;
  ERR_clear_error();
  return Transfer(SSL_read(Session, Buf, Len));
}

int TlsStream::Peek(char* Buf, int Len) {
  if (!Session || Len <= 0) return 0;
  ERR_clear_error();
  return Transfer(SSL_peek(Session, Buf, Len));
}

// May take fewer than Len bytes, leaving the rest to the caller. After kSockWouldBlock the same
// bytes must be offered again, though the buffer may have moved.
int TlsStream::Send(const char* Buf, int Len) {
  if (!Session || Len <= 0) return 0;
  ERR_clear_error();
  int r = Transfer(SSL_write(Session, Buf, Len));
  return r == 0 ? -1 : r;
}

// Read ahead, the session may hold whole records not yet decrypted besides
// the rest of the current one.
bool TlsStream::HasBuffered() const { return Session && (SSL_pending(Session) > 0 || SSL_has_pending(Session)); }

void TlsStream::Shutdown() {
  if (!Session || ShutdownSent) return;
  // Set before sending, so a failed attempt is not repeated.
  ShutdownSent = true;
  ERR_clear_error();
  SSL_shutdown(Session);
  // Leftover errors would otherwise be blamed on the thread's next TLS operation.
  ERR_clear_error();
}

std::string TlsStream::Description() const {
  if (!Session) return "";
  return std::string(SSL_get_version(Session)) + ", " + SSL_get_cipher_name(Session);
}

// Upper case with colons, so pass it through NormalizedFingerprint before comparing it with a
// normalised digest.
std::string TlsStream::PeerFingerprint() const { return Session ? CertificateSha256(Session, true) : ""; }
