// A server's certificate and key: read at start and again on reload, handed
// to each new TLS session. A reload that fails keeps the pair in use, so a
// mistyped file never takes TLS away from a running server; sessions already
// running keep the context they started with.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "net/TlsContext.h"

class TlsCertificateStore {
 public:
  // Reads the pair; on success it serves from now on. False with Error set
  // otherwise (the previous pair, if any, stays).
  bool Load(const std::string& CertFile, const std::string& KeyFile, std::string& Error);
  // Reads the files last loaded again.
  bool Reload(std::string& Error);
  // The context for a new session; null while none was ever loaded.
  std::shared_ptr<TlsContext> Current() const;

 private:
  mutable std::mutex Lock;
  std::shared_ptr<TlsContext> Context;
  std::string Cert, Key;
};
