// A TLS session over a connected, non-blocking socket that the caller keeps
// owning. It either starts the session right after connecting (implicit
// TLS) or upgrades a connection that has spoken plain text so far
// (STARTTLS, STLS); the line input then reads and writes through it. The
// calls behave as recv and send on a non-blocking socket do: a positive
// count, 0 at the peer's end, or -1 with the socket error number set
// (kSockWouldBlock when nothing can move now).
#pragma once

#include <memory>
#include <string>

#include "net/TlsContext.h"

struct ssl_st;

class TlsStream {
 public:
  TlsStream() = default;
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Client handshake with Host (a name or an IP literal, without brackets):
  // the name is sent for SNI and, unless the context's settings say
  // otherwise, checked against the certificate. False with Error set (the
  // host and the reason) when the handshake fails or times out.
  bool Connect(int Socket, const std::string& Host, std::shared_ptr<TlsContext> Context,
               std::string& Error);
  // Server handshake with a caller; TimeoutMs bounds it.
  bool Accept(int Socket, std::shared_ptr<TlsContext> Context, int TimeoutMs, std::string& Error);

  int Receive(char* Buf, int Len);
  // Looks at what Receive would give, leaving it there.
  int Peek(char* Buf, int Len);
  int Send(const char* Buf, int Len);
  // Decrypted bytes held inside the session, which the socket no longer shows as readable.
  bool HasBuffered() const;
  // Sends close_notify (once, not waiting for the peer's); the socket stays open.
  void Shutdown();

  bool Active() const { return Session != nullptr; }
  // True once the session failed (a bad record, a reset): nothing more can pass.
  bool Broken() const { return Failed; }
  // "TLSv1.3, TLS_AES_256_GCM_SHA384" for log lines.
  std::string Description() const;
  // SHA-256 of the peer's certificate as colon-separated hex; empty without one.
  std::string PeerFingerprint() const;

 private:
  enum class Role { Client, Server };
  // The session over Socket, reading and writing through the suite's socket calls.
  bool Begin(int Socket, std::shared_ptr<TlsContext> context, std::string& Error);
  bool Handshake(Role role, int timeoutMs, const std::string& peer, std::string& error);
  int Transfer(int result);

  ssl_st* Session = nullptr;
  std::shared_ptr<TlsContext> Context;
  bool ShutdownSent = false;
  bool Failed = false;
};
