// OpenSSL contexts for both ends. The client trusts the system's store
// (SSL_CTX_set_default_verify_paths reads SSL_CERT_FILE and SSL_CERT_DIR
// first); the server reads its certificate and key once, refusing a key
// file that others may read, since anyone who can read it can pose as the
// server.
#include "net/TlsContext.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct ContextFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;

// Settings both ends share: TLS 1.2 or newer, no renegotiation, a peer that
// just closes counts as an end (the protocols above end their own data).
ContextPtr NewContext(const SSL_METHOD* method) {
  ContextPtr ctx(SSL_CTX_new(method));
  if (!ctx) return ctx;
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Whole runs of records per receive instead of a header and a body each.
  SSL_CTX_set_read_ahead(ctx.get(), 1);
  return ctx;
}

// Opens a file without following a link planted in its place, checking
// what it is on the descriptor it reads.
FilePtr OpenPrivateFile(const std::string& name, bool keyFile, std::string& error) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = "Cannot read " + name + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = name + " is not a regular file";
    return nullptr;
  }
  if (keyFile && (st.st_mode & (S_IROTH | S_IWOTH))) {
    ::close(fd);
    error = "TLS key file " + name + " can be read by others; refused (chmod o-rwx it)";
    return nullptr;
  }
  FilePtr f(::fdopen(fd, "r"));
  if (!f) ::close(fd);
  return f;
}
}  // namespace

std::string TlsErrorText() {
  std::string text;
  char buf[256];
  while (unsigned long e = ERR_get_error()) {
    ERR_error_string_n(e, buf, sizeof buf);
    const char* reason = ERR_reason_error_string(e);
    if (!text.empty()) text += "; ";
    text += reason ? reason : buf;
  }
  return text.empty() ? "unknown TLS error" : text;
}

TlsContext::~TlsContext() { SSL_CTX_free(Context); }

std::shared_ptr<TlsContext> TlsContext::ForClient(const TlsSettings& Settings, std::string& Error) {
  ERR_clear_error();
  ContextPtr ctx = NewContext(TLS_client_method());
  if (!ctx) {
    Error = "Cannot set up TLS: " + TlsErrorText();
    return nullptr;
  }
  if (Settings.Verify == TlsVerify::Chain) {
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
      Error = "Cannot load the trusted certificates: " + TlsErrorText();
      return nullptr;
    }
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  } else {
    // A pinned certificate is compared after the handshake, when it is known.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  return std::shared_ptr<TlsContext>(new TlsContext(ctx.release(), Settings));
}

std::shared_ptr<TlsContext> TlsContext::ForServer(const std::string& CertFile,
                                                  const std::string& KeyFile, std::string& Error) {
  ERR_clear_error();
  ContextPtr ctx = NewContext(TLS_server_method());
  if (!ctx) {
    Error = "Cannot set up TLS: " + TlsErrorText();
    return nullptr;
  }
  FilePtr keyFile = OpenPrivateFile(KeyFile, true, Error);
  if (!keyFile) return nullptr;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
  if (!key) {
    Error = "Cannot read the TLS key from " + KeyFile + ": " + TlsErrorText();
    return nullptr;
  }
  if (!OpenPrivateFile(CertFile, false, Error)) return nullptr;
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), CertFile.c_str()) != 1) {
    Error = "Cannot read the TLS certificate from " + CertFile + ": " + TlsErrorText();
    return nullptr;
  }
  // AES-128-GCM first: as safe for this use and the cheapest per byte on
  // processors with AES instructions, which matters for article bodies.
  SSL_CTX_set_ciphersuites(ctx.get(), "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
  SSL_CTX_set_options(ctx.get(), SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 || SSL_CTX_check_private_key(ctx.get()) != 1) {
    Error = "TLS key " + KeyFile + " does not belong to the certificate " + CertFile + ": " +
            TlsErrorText();
    return nullptr;
  }
  return std::shared_ptr<TlsContext>(new TlsContext(ctx.release(), TlsSettings{}));
}
