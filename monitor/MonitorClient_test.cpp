// The monitor connection byte for byte, over a socket pair: the packets of
// the keys, the password exchange, the port of a node, and what a hostile
// node's packets may and may not do to the screen and the stream.
#include "monitor/MonitorClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "console/ColourScheme.h"
#include "console/Keys.h"
#include "console/Screen.h"
#include "monitor/AttachSession.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

// A client holding one end of a socket pair; the test plays the node on the other.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Client.Adopt(SocketHandle(fds[0]));
    Client.StallWaitMs = 2;
    Node = fds[1];
    Scheme() = ColourScheme{};
    FillScreen(7, '.');
    Client.PacketHandler = [this](MonitorClient& c, const MonitorPacket& p) { HandleNodePacket(c, p, View); };
  }
  void TearDown() override {
    if (Node >= 0) ::close(Node);
  }
  void NodeSends(const std::string& bytes) {
    ASSERT_EQ(::write(Node, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Everything the monitor has sent so far.
  std::string NodeReads() {
    std::string got;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(Node, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
  void PollAll() {
    for (int i = 0; i < 20 && Client.Connected && Client.Connection->SockDataAvailable(); ++i) Client.Poll();
  }

  MonitorClient Client;
  AttachView View;
  int Node = -1;
};

TEST(MonitorPacketTest, KeysBecomeTheirPackets) {
  struct Case {
    bool Extended;
    int Code;
    std::vector<MonitorPacket> Want;
    bool Toggle;
  } cases[] = {
      {false, 'a', {{2, 97, 0, 0}}, false},
      {false, 27, {{2, 27, 0, 0}}, false},
      {true, ScanCode::Up, {{2, 0, 0, 0}, {2, 72, 0, 0}}, false},
      {true, ScanCode::Home, {{2, 0, 0, 0}, {2, 71, 0, 0}}, false},
      {true, ScanCode::Del, {{2, 0, 0, 0}, {2, 83, 0, 0}}, false},
      {true, ScanCode::F1, {{5, 1, 0, 0}}, false},
      {true, ScanCode::F3, {{5, 3, 0, 0}}, false},
      {true, ScanCode::F10, {{5, 10, 0, 0}}, false},
      {true, AltScanCode('x'), {{7, 45, 0, 0}}, false},
      {true, AltScanCode('z'), {{7, 44, 0, 0}}, false},  // the shell opens, and the node gets it too
      {true, AltScanCode('j'), {}, false},
      {true, 120, {}, true},                              // Alt-1: the statistics box
      {true, ScanCode::PgUp, {{7, 73, 0, 0}}, false},
      {true, ScanCode::F11, {{7, 133, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    AttachKey k = TranslateAttachKey(c.Extended, c.Code);
    EXPECT_EQ(k.Packets, c.Want) << c.Code;
    EXPECT_EQ(k.ToggleStatistics, c.Toggle) << c.Code;
  }
  EXPECT_EQ(EncodePacket({11, 5, 0, 0}), (std::array<uint8_t, 4>{11, 5, 0, 0}));
  const uint8_t raw[] = {8, 0x01, 0x40, 3};
  EXPECT_EQ(DecodePacket(raw), (MonitorPacket{8, 1, 64, 3}));
  EXPECT_EQ(BlockLength(DecodePacket(raw)), 320);
}

TEST(MonitorPortTest, StartPortPlusNodeWithinThePortRange) {
  struct Case {
    int32_t Start;
    int Node;
    int Want;
  } cases[] = {{8999, 1, 9000}, {7000, 3, 7003}, {65534, 1, 65535}, {65535, 1, -1},
               {65000, 600, -1}, {0, 0, -1}, {-5, 3, -1}, {2147483647, 1, -1}};
  for (const Case& c : cases) EXPECT_EQ(MonitorPort(c.Start, c.Node), c.Want) << c.Start << "+" << c.Node;
  MonitorClient client;
  client.StartPort = 65535;
  EXPECT_FALSE(client.Connect(1, "127.0.0.1"));  // not port 0 after wrapping
  EXPECT_FALSE(client.Connected);
}

TEST_F(LinkTest, SendsEveryPacketByteForByteAndCountsThem) {
  Client.SendStart();
  Client.SendFunctionKey(1);
  Client.SendKey('a');
  Client.SendExtendedKey(45);
  Client.SendPassword("Secret");
  Client.SendPassword("");
  EXPECT_EQ(NodeReads(), Bytes({12, 0, 0, 0, 5, 1, 0, 0, 2, 97, 0, 0, 7, 45, 0, 0, 11, 6, 0, 0}) + "Secret" +
                             Bytes({11, 0, 0, 0}));
  EXPECT_EQ(Client.TxBytes, 4 * 6 + 6);
  // Keys wait for an attachment; the start packet only for the connection.
  Client.Attached = false;
  Client.SendKey('b');
  Client.SendStart();
  EXPECT_EQ(NodeReads(), Bytes({12, 0, 0, 0}));
}

TEST_F(LinkTest, PasswordAnswers) {
  NodeSends(Bytes({11, 0, 0, 0}));
  Client.Attached = false;
  PollAll();
  EXPECT_TRUE(Client.Connected);
  EXPECT_TRUE(Client.Attached);
  EXPECT_EQ(Client.Answer, "");
  NodeSends(Bytes({2, 'x', 0, 0, 11, 14, 0, 0}) + "Wrong password");
  PollAll();
  EXPECT_EQ(Client.Answer, "Wrong password");
  EXPECT_FALSE(Client.Connected);
  EXPECT_EQ(Client.RxBytes, 4 + 4 + 4 + 14);
}

TEST_F(LinkTest, ScreenImageRowsStatusAndCursorWithinTheScreen) {
  std::string image;
  for (int i = 0; i < 2000; ++i) image += std::string{char('0' + i % 10), char(0x1E)};
  // 5000 bytes announced and sent: 4000 kept, the rest read and dropped.
  NodeSends(Bytes({1, 5000 / 256, 5000 % 256, 0}) + image + std::string(1000, 'Z'));
  // Row 200 does not exist: its 300 bytes are read and nothing is written.
  NodeSends(Bytes({8, 300 / 256, 300 % 256, 200}) + std::string(300, 'R'));
  // Row 3 with 300 bytes: only the first 80 cells, nothing spills into row 4.
  NodeSends(Bytes({8, 300 / 256, 300 % 256, 3}) + std::string(300, 'r'));
  // Status texts of 255 bytes: one row each.
  NodeSends(Bytes({6, 0, 255, 255}) + std::string(255, 'S') + std::string(255, 'T'));
  NodeSends(Bytes({3, 200, 99, 0x4F}));
  PollAll();
  ASSERT_TRUE(Client.Connected) << Client.DetachReason;
  EXPECT_EQ(RowText(1).substr(0, 5), "01234");
  EXPECT_EQ(CellAt(1, 1).Attr, 0x1E);
  EXPECT_EQ(RowText(3), std::string(80, 'r'));
  EXPECT_EQ(RowText(4).substr(0, 4), "0123");  // the image's own cells
  EXPECT_EQ(RowText(24), std::string(80, 'S'));
  EXPECT_EQ(RowText(25), std::string(80, 'T'));
  EXPECT_EQ(CellAt(80, 24).Attr, kStatusAttr);
  EXPECT_EQ(View.TextAttr, 0x4F);
  EXPECT_EQ(View.Status[0].size(), 80u);
  for (int row = 5; row <= 23; ++row) EXPECT_EQ(RowText(row).find('R'), std::string::npos) << row;
  EXPECT_EQ(RowText(1).find('Z'), std::string::npos);
  // The stream is still in step: an odd-length row update writes whole cells.
  NodeSends(Bytes({8, 0, 5, 2}) + "a\x07" "b\x07" "c");
  PollAll();
  EXPECT_EQ(RowText(2).substr(0, 3), "ab2");  // the odd byte writes no cell
  EXPECT_EQ(CellAt(2, 2).Attr, 7);
}

TEST_F(LinkTest, ABlockThatArrivesShortEndsTheAttachment) {
  NodeSends(Bytes({8, 0, 160, 5}) + std::string(10, 'x'));
  PollAll();
  EXPECT_FALSE(Client.Connected);
  EXPECT_EQ(Client.DetachReason, "The node sent a block that did not arrive whole");
  EXPECT_EQ(RowText(5), std::string(80, '.'));  // nothing of the short row written
}

TEST_F(LinkTest, AHalfPacketHeaderEndsTheAttachment) {
  NodeSends(Bytes({8, 0}));
  PollAll();
  EXPECT_FALSE(Client.Connected);
  EXPECT_EQ(Client.DetachReason, "The node sent a packet that did not arrive whole");
}

TEST_F(LinkTest, ANodeThatStopsReadingIsDetachedNotSentHalfPackets) {
  // Fill the pair's buffer as a node that never reads would leave it.
  const std::string chunk(4096, 'k');
  while (::send(Client.Connection->SockHandle.Get(), chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
  }
  for (int i = 0; i < 3 && Client.Connected; ++i) Client.SendKey('q');
  EXPECT_FALSE(Client.Connected);
  EXPECT_EQ(Client.DetachReason, "The node does not take what is sent to it");
}

TEST_F(LinkTest, ANodeThatHangsUpEndsThePoll) {
  ::close(Node);
  Node = -1;
  Client.Poll();
  Client.Poll();
  EXPECT_FALSE(Client.Connected);
  EXPECT_EQ(Client.DetachReason, "");
}

}  // namespace
