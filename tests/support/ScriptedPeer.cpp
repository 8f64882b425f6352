/*
 * Plays the other end of one TCP connection on 127.0.0.1. The constructor listens before it starts
 * the thread, so a client can connect at once; the thread accepts one caller and runs the script
 * on it. Reads go through Fill, which appends to Pending, and ReadLine and ReadBytes take from its
 * front.
 */
#include "tests/support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {
constexpr int kReadTimeoutMs = 10000;

int BindLoopback(int& port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port was left at 0, so the system picks a free one and getsockname tells which.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  port = ntohs(a.sin_port);
  return s;
}
}  // namespace

PeerConnection::~PeerConnection() { Close(); }

void PeerConnection::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test.
    ssize_t n = ::send(Socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

std::string PeerConnection::ReadLine() {
  for (;;) {
    size_t lf = Pending.find('\n');
    if (lf != std::string::npos) {
      std::string line = Pending.substr(0, lf);
      Pending.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // An unfinished last line stays in Pending, where ReadBytes can still fetch it.
    if (!Fill()) return {};
  }
}

std::string PeerConnection::ReadBytes(size_t n) {
  while (Pending.size() < n && Fill()) {
  }
  // May be short: asking for 10 bytes when 4 came before the end gives those 4.
  std::string bytes = Pending.substr(0, n);
  Pending.erase(0, bytes.size());
  return bytes;
}

bool PeerConnection::Fill() {
  if (AtEnd || Socket < 0) return false;
  pollfd p{Socket, POLLIN, 0};
  char buf[4096];
  ssize_t n = ::poll(&p, 1, kReadTimeoutMs) > 0 ? ::recv(Socket, buf, sizeof buf, 0) : -1;
  if (n <= 0) {
    AtEnd = true;
    return false;
  }
  Pending.append(buf, size_t(n));
  return true;
}

bool PeerConnection::WaitForClose() {
  while (!AtEnd) ReadLine();
  return true;
}

void PeerConnection::Close() {
  if (Socket >= 0) ::close(Socket);
  Socket = -1;
}

ScriptedPeer::ScriptedPeer(Script script) {
  Listener = BindLoopback(ListenPort);
  ::listen(Listener, 5);
  Worker = std::thread([this, script = std::move(script)] {
    pollfd p{Listener, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return;
    int s = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) return;
    PeerConnection c(s);
    script(c);
  });
}

ScriptedPeer::~ScriptedPeer() {
  // The thread uses Listener, so it must end before the socket is closed.
  Join();
  if (Listener >= 0) ::close(Listener);
}

void ScriptedPeer::Join() {
  if (Worker.joinable()) Worker.join();
}

int UnusedLoopbackPort() {
  int port = 0;
  // The port is given back before returning; nothing holds it until the caller binds it.
  int s = BindLoopback(port);
  ::close(s);
  return port;
}
