// tTcpClient: construction, connecting, closing and the liveness test.
#include "net/TcpClient.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "net/AddressConnect.h"
#include "net/SocketFunctions.h"
#include "net/TlsByteSource.h"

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

  PeerAddr = std::make_unique<sockaddr_in>();
  Tls.reset();
  Source = std::make_unique<SocketByteSource>(SockHandle);
  ConnectedSocket connected;
  if (ConnectAnyAddress(Host, Port, kConnectTimeoutMs, connected, ErrorStr)) {
    SockHandle = std::move(connected.Socket);
    PeerText = connected.PeerText;
    if (connected.Peer.ss_family == AF_INET) *PeerAddr = *reinterpret_cast<const sockaddr_in*>(&connected.Peer);
  }
  Alive = ErrorStr.empty();
  Debug('0', "ConnectToServer, ErrorStr=" + ErrorStr);
  Debug('0', "ConnectToServer, result=" + BoolText(Alive));
  return Alive;
}

bool tTcpClient::StartTls(const std::string& Host, std::shared_ptr<TlsContext> Context, std::string& Error) {
  freadBuf.Clear();
  auto stream = std::make_shared<TlsStream>();
  if (!stream->Connect(SockHandle.Get(), Host, std::move(Context), Error)) {
    Alive = false;
    return false;
  }
  Tls = std::move(stream);
  Source = std::make_unique<TlsByteSource>(Tls, SockHandle);
  Debug('0', "StartTls, " + Tls->Description());
  return true;
}

bool tTcpClient::AcceptTls(std::shared_ptr<TlsContext> Context, int TimeoutMs, std::string& Error) {
  freadBuf.Clear();
  auto stream = std::make_shared<TlsStream>();
  if (!stream->Accept(SockHandle.Get(), std::move(Context), TimeoutMs, Error)) {
    Alive = false;
    return false;
  }
  Tls = std::move(stream);
  Source = std::make_unique<TlsByteSource>(Tls, SockHandle);
  return true;
}

void tTcpClient::Disconnect() {
  if (Tls && ShutdownOnClose) Tls->Shutdown();
  Tls.reset();
  Source = std::make_unique<SocketByteSource>(SockHandle);
  if (SockHandle.Valid() && ShutdownOnClose) {
    SockShutdown(SockHandle.Get(), SHUT_RDWR);
    SockClose(SockHandle.Release());
  }
  PeerAddr.reset();
  // Without ShutdownOnClose the socket belongs to someone else now.
  if (SockHandle.Valid()) SockHandle.Release();
  Alive = true;
}

bool tTcpClient::ConnectionAlive() {
  if (!Alive) return false;
  if (Tls && Tls->Broken()) {
    Alive = false;
    return false;
  }
  char b;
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
  if (Milliseconds <= 0) return;
  ::poll(nullptr, 0, Milliseconds);
}

void tTcpClient::WaitForData(int Milliseconds) {
  if (Tls && Tls->HasBuffered()) return;  // decrypted bytes wait inside the session
  if (SockHandle.Valid())
    SockWaitReadable(SockHandle.Get(), Milliseconds);
  else
    Delay(Milliseconds);
}

void tTcpClient::RecvBuf(char* Buf, int Len, int& Received) {
  Received = Source->Receive(Buf, Len);
}

void tTcpClient::SendBuf(const char* Buf, int Len, int& Sent) {
  Sent = SendSome(Buf, Len);
}

void tTcpClient::SendStrLn(const std::string& Line) { SendStrLn(Line, Line); }

void tTcpClient::SendStrLn(const std::string& Line, const std::string& DebugText) {
  std::string T = Line + "\r\n";
  if (T.size() > 255) T.resize(255);
  size_t Position = 0;
  while (Position < T.size()) {
    int sent = SendSome(T.data() + Position, int(T.size() - Position));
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
  if (Trace) Trace('>', DebugText.substr(0, 253));
}

int tTcpClient::SendSome(const char* Buf, int Len) {
  return Tls ? Tls->Send(Buf, Len) : SockSend(SockHandle.Get(), Buf, Len, 0);
}
