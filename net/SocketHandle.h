// One socket descriptor with a single owner: closed when the owner goes,
// handed on by moving. -1 means no socket.
#pragma once

#include <unistd.h>

#include <utility>

class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(int socket) : Socket(socket) {}
  ~SocketHandle() { Reset(); }
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  SocketHandle(SocketHandle&& other) noexcept : Socket(other.Release()) {}
  SocketHandle& operator=(SocketHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  int Get() const { return Socket; }
  bool Valid() const { return Socket >= 0; }
  // Gives the descriptor away (to a child process, for instance) without closing it.
  int Release() { return std::exchange(Socket, -1); }
  // Closes the socket held now and takes socket instead.
  void Reset(int socket = -1) {
    if (Socket >= 0) ::close(Socket);
    Socket = socket;
  }

 private:
  int Socket = -1;
};
