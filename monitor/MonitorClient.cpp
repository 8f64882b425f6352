// The monitor connection: sending, receiving and the packet loop.
#include "monitor/MonitorClient.h"

#include <algorithm>
#include <climits>

#include "net/SocketFunctions.h"

// Carries packets between the monitor and one node over a non-blocking socket. Connect or Adopt
// brings the link up, writes go through Send and reads through Receive, and Connected is the
// shared flag that turns false when the link ends and stops further traffic. Poll reads one packet
// head; a block behind it must then be read whole with ReceiveBlock, by Poll or by the
// PacketHandler, or the next head would be read from the wrong place. The port is summed in 64
// bits, so a large StartPort cannot overflow before the range check: 8999 and node 1 give 9000.
int MonitorPort(int32_t StartPort, int Node) {
  const int64_t port = int64_t(StartPort) + Node;
  return port >= 1 && port <= 65535 ? int(port) : -1;
}

MonitorClient::MonitorClient() : Connection(std::make_unique<tTcpClient>()) { Reset(); }

MonitorClient::~MonitorClient() {
  if (Connection && Connection->SockHandle.Valid()) Disconnect();
}

// Leaves the socket, StartPort and NodeNumber alone, but drops the PacketHandler, which has to be
// set again afterwards.
void MonitorClient::Reset() {
  SendBuffer.fill(0);
  RxBytes = TxBytes = 0;
  Answer.clear();
  Attached = false;
  Connected = false;
  PacketHandler = nullptr;
  DetachReason.clear();
}

bool MonitorClient::Connect(int Node, const std::string& Server) {
  NodeNumber = Node;
  DetachReason.clear();
  Answer.clear();
  const int port = MonitorPort(StartPort, Node);
  std::string error;
  // A port of -1 skips the attempt. The byte counters are not cleared here, so they run on over
  // several connects.
  Connected = port > 0 && Connection->ConnectToServer(Server, port, error);
  if (!Connected) Connection->Disconnect();
  Attached = true;
  return Connected;
}

void MonitorClient::Adopt(SocketHandle Socket) {
  Connection->Disconnect();
  Connection->SockHandle = std::move(Socket);
  // Send and Receive count calls that bring nothing and do their own waiting; a blocking socket
  // would hold them inside one call.
  SockSetBlocking(Connection->SockHandle.Get(), false);
  DetachReason.clear();
  Connected = true;
  Attached = true;
}

void MonitorClient::Disconnect() {
  Connection->Disconnect();
  Connected = false;
}

void MonitorClient::Detach(const std::string& Reason) {
  // The first reason stands, as later failures tend to follow from it.
  if (DetachReason.empty()) DetachReason = Reason;
  Disconnect();
}

void MonitorClient::Send(int Count, const uint8_t* Bytes) {
  if (!Connected || Count <= 0) return;
  TxBytes += Count;
  int done = 0, failed = 0;
  while (done < Count && Connected) {
    int sent = 0;
    Connection->SendBuf(reinterpret_cast<const char*>(Bytes) + done, Count - done, sent);
    if (sent > 0) {
      done += sent;
      failed = 0;
      continue;
    }
    // Read straight after SendBuf, before another socket call can change it.
    const int e = SockErrorNo();
    if (e != kSockWouldBlock || ++failed >= kStalledCalls) {
      // Half a packet would put the node's reader out of step for good.
      Detach(e == kSockWouldBlock ? "The node does not take what is sent to it"
                                  : "The connection to the node broke");
      return;
    }
    SockWaitWritable(Connection->SockHandle.Get(), StallWaitMs);
  }
}

// May return less than Count in two ways: the link ended and Connected is false, or the node
// stalled and Connected is still true. In the second case the caller has to end the link.
int MonitorClient::Receive(int Count, uint8_t* Buffer) {
  if (!Connected || Count <= 0) return 0;
  RxBytes += Count;
  int got = 0, empty = 0;
  while (got < Count && Connected && empty < kStalledCalls) {
    int r = 0;
    Connection->RecvBuf(reinterpret_cast<char*>(Buffer) + got, Count - got, r);
    if (r > 0) {
      got += r;
      empty = 0;
      continue;
    }
    ++empty;
    // A result of 0 means the node closed the link; a negative one can just mean no data yet, so
    // ConnectionAlive decides.
    Connected = r != 0 && Connection->ConnectionAlive();
    if (!Connected) {
      Connection->Disconnect();
      break;
    }
    Connection->WaitForData(StallWaitMs);
  }
  return got;
}

bool MonitorClient::ReceiveBlock(int Count, size_t Keep, std::string& Out) {
  Out.clear();
  uint8_t chunk[512];
  int left = Count;
  while (left > 0) {
    const int want = std::min<int>(left, int(sizeof chunk));
    const int got = Receive(want, chunk);
    // Reading goes on when Keep is used up: a Count of 1000 with a Keep of 160 reads 512 and 488
    // bytes and keeps the first 160.
    const size_t room = Keep > Out.size() ? Keep - Out.size() : 0;
    Out.append(reinterpret_cast<const char*>(chunk), std::min<size_t>(room, size_t(got)));
    if (got < want) {
      // Still connected means a stall; a closed link gets no reason.
      if (Connected) Detach("The node sent a block that did not arrive whole");
      return false;
    }
    left -= got;
  }
  return true;
}

void MonitorClient::SendPacket(const MonitorPacket& P) {
  SendBuffer = EncodePacket(P);
  Send(kPacketSize, SendBuffer.data());
}

void MonitorClient::SendKey(uint8_t C) {
  if (Connected && Attached) SendPacket({PacketType::Key, C, 0, 0});
}

void MonitorClient::SendFunctionKey(int N) {
  if (Connected && Attached) SendPacket({PacketType::FunctionKey, uint8_t(N), 0, 0});
}

void MonitorClient::SendExtendedKey(int Scan) {
  if (Connected && Attached) SendPacket({PacketType::ExtendedKey, uint8_t(Scan), 0, 0});
}

void MonitorClient::SendStart() {
  if (Connected) SendPacket({PacketType::Start, 0, 0, 0});
}

void MonitorClient::SendPassword(const std::string& Password) {
  if (!Connected) return;
  // The length travels in one byte: 300 characters would be announced as 44 and the rest taken for
  // packets.
  const std::string p = Password.substr(0, 255);
  SendPacket({PacketType::Password, uint8_t(p.size()), 0, 0});
  Send(int(p.size()), reinterpret_cast<const uint8_t*>(p.data()));
}

void MonitorClient::Poll() {
  if (!Connected) return;
  if (!Connection->SockDataAvailable()) {
    Connected = Connection->ConnectionAlive();
    if (!Connected) Connection->Disconnect();
    return;
  }
  uint8_t head[kPacketSize];
  const int got = Receive(kPacketSize, head);
  // Not one byte of a head was taken, so the stream is still in step.
  if (got == 0) return;
  if (got < kPacketSize) {
    if (Connected) Detach("The node sent a packet that did not arrive whole");
    return;
  }
  const MonitorPacket p = DecodePacket(head);
  switch (p.Type) {
    case PacketType::Password: {
      std::string text;
      if (!ReceiveBlock(p.A1, 255, text)) return;
      Answer = text;
      // An empty text accepts the password. Any other ends the link, and Answer keeps it for the
      // attach loop to show.
      if (Answer.empty()) Attached = true;
      else Disconnect();
      break;
    }
    case PacketType::Key:
      break;
    default:
      if (PacketHandler) PacketHandler(*this, p);
      break;
  }
}
