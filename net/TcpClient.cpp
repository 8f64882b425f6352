// tTcpClient: construction, connecting, closing and the liveness test.
#include "net/TcpClient.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "net/SocketFunctions.h"

// Opens, watches and closes one TCP stream socket and sends over it. Connecting clears the error
// text first and each failing step fills it, so an empty text at the end means success and sets
// Alive. The liveness test can only turn Alive off; Disconnect or a successful connect turns it on
// again. The socket becomes non-blocking after the connect attempt, so line sending waits for room
// itself, while the raw calls hand back whatever count they got.
std::string BoolText(bool b) { return b ? "Yes" : "No "; }

std::string IpToText(uint32_t Address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&Address);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

tTcpClient::tTcpClient() { SockInit(); }

tTcpClient::~tTcpClient() { Debug('0', "Destroy class"); }

bool tTcpClient::ConnectToServer(const std::string& Host, int Port, std::string& ErrorStr) {
  const uint16_t netPort = SockHtons(uint16_t(Port));
  Debug('0', "ConnectToServer, hostname=" + Host);
  Debug('0', "ConnectToServer, port=" + std::to_string(Port));
  Debug('0', "ConnectToServer, port(2)=" + std::to_string(netPort));

  // Value-initialized, so the port stays 0 when no address is found for the host.
  PeerAddr = std::make_unique<sockaddr_in>();
  ErrorStr.clear();

  int s = SockSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s < 0) {
    ErrorStr = "Unable to intiailize socket (" + SockErrorText(SockErrorNo()) + ")";
  } else {
    SockHandle.Reset(s);
    uint32_t address = SockInetAddr(Host);
    if (address == kSockNoAddress) address = SockResolve(Host);
    if (address == kSockNoAddress) {
      ErrorStr = "Unable to get hostname (" + SockErrorText(SockErrorNo()) + ")";
    } else {
      PeerAddr->sin_family = AF_INET;
      PeerAddr->sin_port = netPort;
      PeerAddr->sin_addr.s_addr = address;
      if (Port < 0 || Port > 65535)  // would wrap round to some other port
        ErrorStr = "Unable to connect (" + SockErrorText(EINVAL) + ")";
      else if (SockConnect(SockHandle.Get(), *PeerAddr) < 0)
        ErrorStr = "Unable to connect (" + SockErrorText(SockErrorNo()) + ")";
    }
  }
  SockSetBlocking(SockHandle.Get(), false);

  Alive = ErrorStr.empty();
  Debug('0', "ConnectToServer, ErrorStr=" + ErrorStr);
  Debug('0', "ConnectToServer, result=" + BoolText(Alive));
  return Alive;
}

void tTcpClient::Disconnect() {
  if (SockHandle.Valid() && ShutdownOnClose) {
    SockShutdown(SockHandle.Get(), SHUT_RDWR);
    // Release empties the handle as it gives up the descriptor, so the handle cannot close it a
    // second time.
    SockClose(SockHandle.Release());
  }
  PeerAddr.reset();
  // Without ShutdownOnClose the socket belongs to someone else now.
  if (SockHandle.Valid()) SockHandle.Release();
  Alive = true;
}

bool tTcpClient::ConnectionAlive() {
  if (!Alive) return false;
  char b;
  // MSG_PEEK leaves the byte for the next real read; a result of 0 means the peer has ended the
  // stream.
  int r = SockRecv(SockHandle.Get(), &b, 1, MSG_PEEK);
  int e = SockErrorNo();
  if (r != 0 && (e == 0 || e == kSockWouldBlock)) return true;
  Alive = false;
  return false;
}

bool tTcpClient::SockDataAvailable() {
  return freadBuf.UsedBytes() > 0 || Source->Readable();
}

void tTcpClient::Delay(int Milliseconds) {
  // poll takes a negative timeout as no limit at all, so one must not reach it.
  if (Milliseconds <= 0) return;
  ::poll(nullptr, 0, Milliseconds);
}

void tTcpClient::WaitForData(int Milliseconds) {
  if (SockHandle.Valid())
    SockWaitReadable(SockHandle.Get(), Milliseconds);
  else
    Delay(Milliseconds);
}

void tTcpClient::RecvBuf(char* Buf, int Len, int& Received) {
  Received = Source->Receive(Buf, Len);
}

void tTcpClient::SendBuf(const char* Buf, int Len, int& Sent) {
  Sent = SockSend(SockHandle.Get(), Buf, Len, 0);
}

void tTcpClient::SendStrLn(const std::string& Line) { SendStrLn(Line, Line); }

void tTcpClient::SendStrLn(const std::string& Line, const std::string& DebugText) {
  std::string T = Line + "\r\n";
  // The cut counts the line end: 253 characters keep CR and LF, 254 keep the CR, 255 keep neither.
  if (T.size() > 255) T.resize(255);
  size_t Position = 0;
  while (Position < T.size()) {
    int sent = SockSend(SockHandle.Get(), T.data() + Position, int(T.size() - Position), 0);
    if (sent > 0) {
      Position += size_t(sent);
      continue;
    }
    int e = SockErrorNo();
    if (e > 0 && e != kSockWouldBlock) break;  // hard error: the caller sees it at ConnectionAlive
    // Full send queue: wait for room, at most 10 ms per round.
    SockWaitWritable(SockHandle.Get(), 10);
  }
  std::string shown = DebugText + "\r\n";
  if (shown.size() > 255) shown.resize(255);
  Debug('>', shown);
  // 253 is 255 less CR and LF; passing DebugText keeps a secret out of the trace.
  if (Trace) Trace('>', DebugText.substr(0, 253));
}
