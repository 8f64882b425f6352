// The swap of a server's TLS context under a lock.
#include "net/TlsCertificateStore.h"

// Builds the new context before taking the lock, so Current is not held up by file reads, and
// swaps it in only when complete; the file names are kept either way for Reload.
bool TlsCertificateStore::Load(const std::string& CertFile, const std::string& KeyFile, std::string& Error) {
  auto fresh = TlsContext::ForServer(CertFile, KeyFile, Error);
  std::lock_guard<std::mutex> hold(Lock);
  Cert = CertFile;
  Key = KeyFile;
  if (!fresh) return false;
  Context = std::move(fresh);
  return true;
}

bool TlsCertificateStore::Reload(std::string& Error) {
  std::string cert, key;
  {
    // Load locks the same mutex, so this hold must end before the call.
    std::lock_guard<std::mutex> hold(Lock);
    cert = Cert;
    key = Key;
  }
  if (cert.empty()) return true;
  return Load(cert, key, Error);
}

std::shared_ptr<TlsContext> TlsCertificateStore::Current() const {
  std::lock_guard<std::mutex> hold(Lock);
  return Context;
}
