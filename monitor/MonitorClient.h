// MonitorClient: the monitor's end of the link to one BBS node at a time.
// The node listens on StartPort + its number; the monitor connects, sends
// keys as packets and reads the node's packets one per Poll. Packets the
// client does not handle itself (everything but 2 and 11) go to the
// PacketHandler the attach loop sets.
//
// Everything that arrives is input from the network: a block that does not
// arrive whole within the receive time-out ends the link (the stream would
// be out of step otherwise), and so does a node that stops taking what the
// monitor sends; DetachReason then says why.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "monitor/MonitorPacket.h"
#include "net/TcpClient.h"

class MonitorClient {
 public:
  static constexpr int32_t kDefaultStartPort = 8999;
  // Calls of RecvBuf or SendBuf in a row that may bring nothing before the
  // link counts as stalled; each waits up to kStallWaitMs (5 s in all).
  static constexpr int kStalledCalls = 200;
  static constexpr int kStallWaitMs = 25;

  using Handler = std::function<void(MonitorClient& Client, const MonitorPacket& P)>;

  MonitorClient();  // Create
  ~MonitorClient();  // Destroy
  MonitorClient(const MonitorClient&) = delete;
  MonitorClient& operator=(const MonitorClient&) = delete;

  void Reset();
  // False (with Connected false) when the node does not answer, or when
  // StartPort + Node is not a port number.
  bool Connect(int Node, const std::string& Server);
  // Takes an already connected socket (tests: one end of a socket pair).
  void Adopt(SocketHandle Socket);
  void Poll();
  void SendKey(uint8_t C);
  void SendFunctionKey(int N);
  void SendExtendedKey(int Scan);
  void SendStart();
  void SendPassword(const std::string& Password);
  void SendPacket(const MonitorPacket& P);
  void Disconnect();

  // Reads Count bytes into Buffer; returns how many arrived.
  int Receive(int Count, uint8_t* Buffer);
  // Reads a block of Count bytes, keeping the first Keep of them in Out and
  // dropping the rest; false (and the link ended) when it arrived short.
  bool ReceiveBlock(int Count, size_t Keep, std::string& Out);
  // Ends the link because of something the node did.
  void Detach(const std::string& Reason);

  int32_t StartPort = kDefaultStartPort;
  std::unique_ptr<tTcpClient> Connection;
  std::array<uint8_t, kPacketSize> SendBuffer{};
  std::string Answer;        // the node's last answer to a password ("" accepted)
  int32_t NodeNumber = 0;    // node of the last Connect
  int32_t RxBytes = 0;       // bytes asked for by receives
  int32_t TxBytes = 0;       // bytes handed to sends
  bool Attached = false;
  bool Connected = false;
  Handler PacketHandler;
  std::string DetachReason;  // why the link ended from this side, "" when it did not
  int StallWaitMs = kStallWaitMs;  // wait of one empty receive or refused send

 private:
  void Send(int Count, const uint8_t* Bytes);
};

// The monitor port of Node, or -1 when StartPort + Node is no port number.
int MonitorPort(int32_t StartPort, int Node);
