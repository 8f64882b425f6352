// tTcpServer: set-up errors and the accept cycle on 127.0.0.1.
#include "net/TcpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "net/SocketFunctions.h"
#include "platform/Clock.h"
#include "tests/support/ScriptedPeer.h"

namespace {

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

TEST(TcpServerSetup, PortInUseFailsAtBind) {
  tTcpServer first;
  first.ReuseAddress = true;
  std::string err;
  int port = UnusedLoopbackPort();
  ASSERT_TRUE(first.SetupServer(port, err, kLoopback)) << err;
  EXPECT_EQ(err, "");

  std::vector<std::string> debug;  // outlives the server, whose end is logged too
  tTcpServer second;
  second.ReuseAddress = true;
  second.DebugLog = [&](char kind, const std::string& line) { debug.push_back(std::string(1, kind) + line); };
  EXPECT_FALSE(second.SetupServer(port, err, kLoopback));
  EXPECT_EQ(err, "Unable to bind to socket, RC=-1");
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_EQ(debug[0], "!> Sin_port = " + std::to_string(port) + " / " +
                          std::to_string(SockHtons(uint16_t(port))));
  EXPECT_EQ(debug[1], "!> Binded, ReturnCode = -1 / SockErrorNo = " + std::to_string(EADDRINUSE));
}

TEST(TcpServerAccept, TakesEveryCallerNamesThemAndStopsOnQuit) {
  tTcpServer server;
  server.ReuseAddress = true;
  std::string err;
  int port = UnusedLoopbackPort();
  ASSERT_TRUE(server.SetupServer(port, err, kLoopback)) << err;
  server.SetListenBlocking(false);
  EXPECT_FALSE(server.Blocking);

  std::atomic<bool> quit{false};
  std::mutex lock;
  std::vector<AcceptedConnection> taken;
  std::thread acceptor([&] {
    AcceptCycle(server, quit, PeerNaming::DottedAddress, [&](AcceptedConnection&& c) {
      std::lock_guard<std::mutex> g(lock);
      taken.push_back(std::move(c));
    });
  });

  // Two callers at once: both must be taken, one per pass.
  tTcpClient a, b;
  ASSERT_TRUE(a.ConnectToServer("127.0.0.1", port, err)) << err;
  ASSERT_TRUE(b.ConnectToServer("127.0.0.1", port, err)) << err;
  const uint64_t deadline = MonotonicMilliseconds() + 5000;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock);
      if (taken.size() == 2 || MonotonicMilliseconds() > deadline) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  quit = true;
  acceptor.join();  // ends although no caller is pending

  ASSERT_EQ(taken.size(), 2u);
  for (auto& c : taken) {
    EXPECT_EQ(c.PeerName, "127.0.0.1");
    EXPECT_TRUE(c.Socket.Valid());
  }
  // The accepted socket serves as a connection of its own, non-blocking.
  tTcpClient served;
  served.SockHandle = std::move(taken[0].Socket);
  std::string s;
  EXPECT_FALSE(served.RecvString(s, InputMode::Take)) << "an idle non-blocking socket gives nothing";
  a.SendStrLn("HELLO");
  b.SendStrLn("HELLO");
  served.WaitForLine();
  EXPECT_TRUE(served.RecvStrLn(s, InputMode::Take));
  EXPECT_EQ(s, "HELLO");
  served.Disconnect();
  a.Disconnect();
  b.Disconnect();
}

TEST(TcpServerAccept, ReverseLookupAlwaysGivesAName) {
  // 127.0.0.1 is named from the hosts file; no resolver traffic leaves the machine.
  EXPECT_FALSE(SockHostByAddress(kLoopback).empty());
}

}  // namespace
