// One OpenSSL context: the client's (trust settings) or the server's (its
// certificate chain and key, read once when made). A server keeps one and
// swaps it for a new one on reload; sessions hold the one they started with.
#pragma once

#include <memory>
#include <string>

#include "net/TlsSettings.h"

struct ssl_ctx_st;

class TlsContext {
 public:
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // A client context; null with Error set when OpenSSL cannot make one.
  static std::shared_ptr<TlsContext> ForClient(const TlsSettings& Settings, std::string& Error);
  // A server context from PEM files (the certificate file may hold the
  // chain). Null with Error set when a file cannot be read, the key does not
  // match the certificate, or the key file can be read by others.
  static std::shared_ptr<TlsContext> ForServer(const std::string& CertFile,
                                               const std::string& KeyFile, std::string& Error);

  ssl_ctx_st* Get() const { return Context; }
  const TlsSettings& Settings() const { return Trust; }

 private:
  explicit TlsContext(ssl_ctx_st* context, TlsSettings trust) : Context(context), Trust(std::move(trust)) {}
  ssl_ctx_st* Context;
  TlsSettings Trust;
};

// The reasons OpenSSL queued for the calling thread, joined, and the queue emptied.
std::string TlsErrorText();
