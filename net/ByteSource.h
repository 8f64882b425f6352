// Where a connection's input bytes come from. The line input reads through
// this, so another stream (an encrypted one) can sit under it in place of
// the plain socket.
#pragma once

#include "net/SocketHandle.h"

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // True when a read would find bytes, the end of the stream or an error now.
  virtual bool Readable() = 0;
  // One read of at most Length bytes: the number read, 0 at the end of the
  // stream, -1 when nothing is there now or on an error (SockErrorNo says which).
  virtual int Receive(char* Buffer, int Length) = 0;
};

// The plain socket held in a SocketHandle (which may change hands after
// the source is made: the source always reads the handle's current socket).
class SocketByteSource : public ByteSource {
 public:
  explicit SocketByteSource(const SocketHandle& Socket) : Socket(Socket) {}
  bool Readable() override;
  int Receive(char* Buffer, int Length) override;

 private:
  const SocketHandle& Socket;
};
