// Pass-throughs to the BSD socket calls. Each one stores the error number of
// the call in a per-thread slot, so a later library call cannot overwrite it
// before the caller looks.
#include "net/SocketFunctions.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
// One slot for each thread, so a failure in one thread does not show up as the error of another.
thread_local int LastSocketError = 0;
std::atomic<bool> SocketsReady{false};

// Wraps the call directly, so errno is read before anything else can change it. Zero and positive
// results count as success and clear the slot, which is why the error must be fetched before the
// next recorded call.
int Record(int result) {
  LastSocketError = result < 0 ? errno : 0;
  return result;
}

// True also when poll reports only an error or a hang-up; the send or receive that follows then
// brings out the cause. The wait itself is not recorded, so SockErrorNo keeps its earlier value.
bool WaitFor(int socket, short events, int milliseconds) {
  // poll ignores a negative descriptor and would sit out the whole timeout.
  if (socket < 0) return false;
  pollfd p{socket, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, milliseconds);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}
}  // namespace

void SockInit() {
  // Linux sockets need no start-up; the flag keeps the call cheap and idempotent.
  if (!SocketsReady) SocketsReady = true;
}

int SockErrorNo() { return LastSocketError; }

void SockSetErrorNo(int code) { LastSocketError = code; }

std::string SockErrorText(int code) {
  // This code is not an errno value, so the system has no text for it.
  if (code == kSockHostNotFound) return "Host not found";
  char buf[256];
  // The GNU strerror_r returns the text and may leave buf unused, so the returned pointer is what
  // counts.
  std::string text = ::strerror_r(code, buf, sizeof buf);
  if (text.size() > 255) text.resize(255);
  return text;
}

void SockSetBlocking(int socket, bool blocking) {
  if (socket < 0) return;
  int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0) return;
  // Changes the one flag within those just read; setting O_NONBLOCK alone would clear the others.
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  ::fcntl(socket, F_SETFL, flags);
}

int SockSocket(int family, int type, int protocol) {
  // Close-on-exec is set as the socket is made, so no other thread can start a program in between
  // that inherits it. The accept calls do the same for their new sockets.
  return Record(::socket(family, type | SOCK_CLOEXEC, protocol));
}

int SockConnect(int socket, const sockaddr_in& address) {
  int r;
  do {
    r = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (r < 0 && errno == EINTR);
  return Record(r);
}

int SockBind(int socket, const sockaddr_in& address) {
  return Record(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

// length works both ways: it holds the room at address on entry and the size of the peer's address
// on return.
int SockAcceptAny(int socket, sockaddr_storage* address, socklen_t* length) {
  return Record(::accept4(socket, reinterpret_cast<sockaddr*>(address), length, SOCK_CLOEXEC));
}

int SockBind(int socket, const sockaddr* address, socklen_t length) {
  return Record(::bind(socket, address, length));
}

int SockListen(int socket, int backlog) { return Record(::listen(socket, backlog)); }

int SockAccept(int socket, sockaddr_in* address, socklen_t* length) {
  return Record(::accept4(socket, reinterpret_cast<sockaddr*>(address), length, SOCK_CLOEXEC));
}

int SockSend(int socket, const void* data, int length, int flags) {
  return Record(int(::send(socket, data, size_t(length), flags | MSG_NOSIGNAL)));
}

// A result of 0 for a stream socket means the peer has closed its side; the recorded error is then
// 0 as well.
int SockRecv(int socket, void* data, int length, int flags) {
  return Record(int(::recv(socket, data, size_t(length), flags)));
}

int SockShutdown(int socket, int how) { return Record(::shutdown(socket, how)); }

// Not repeated on EINTR: Linux has given up the descriptor by then, and a second close could hit
// one that another thread has just opened.
int SockClose(int socket) { return Record(::close(socket)); }

int SockSetOption(int socket, int level, int option, const void* value, socklen_t length) {
  return Record(::setsockopt(socket, level, option, value, length));
}

bool SockReadable(int socket) { return WaitFor(socket, POLLIN, 0); }

bool SockWaitReadable(int socket, int milliseconds) { return WaitFor(socket, POLLIN, milliseconds); }

bool SockWaitReadableEither(int first, int second, int milliseconds) {
  // Without a second socket this is a plain wait for the first.
  if (second < 0) return WaitFor(first, POLLIN, milliseconds);
  pollfd p[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  int n;
  do {
    n = ::poll(p, 2, milliseconds);
  } while (n < 0 && errno == EINTR);
  // The result does not say which socket is ready; the caller has to ask each, for instance with
  // SockReadable.
  return n > 0;
}

bool SockWaitWritable(int socket, int milliseconds) { return WaitFor(socket, POLLOUT, milliseconds); }

int SockGetHostName(char* name, int length) { return Record(::gethostname(name, size_t(length))); }

uint32_t SockInetAddr(const std::string& dotted) {
  in_addr a{};
  // inet_pton takes only four decimal parts, so a host name or a short form such as "10.1" gives
  // kSockNoAddress.
  if (::inet_pton(AF_INET, dotted.c_str(), &a) != 1) return kSockNoAddress;
  return a.s_addr;
}

uint16_t SockHtons(uint16_t value) { return htons(value); }
