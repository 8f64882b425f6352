// A connection's input read through its TLS session: what the session holds
// decrypted counts as readable even when the socket shows nothing.
#pragma once

#include <memory>

#include "net/ByteSource.h"
#include "net/TlsStream.h"

class TlsByteSource : public ByteSource {
 public:
  TlsByteSource(std::shared_ptr<TlsStream> Stream, const SocketHandle& Socket)
      : Stream(std::move(Stream)), Socket(Socket) {}
  bool Readable() override;
  int Receive(char* Buffer, int Length) override;

 private:
  std::shared_ptr<TlsStream> Stream;
  const SocketHandle& Socket;
};
