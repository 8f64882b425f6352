// tTcpClient in TLS: after the upgrade the line input reads inside the
// session, and plain text that came with the server's "go ahead" (a man in
// the middle's injected reply) is dropped, never read as a protected line.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <thread>

#include "net/SocketFunctions.h"
#include "net/TcpClient.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace {

std::string NextLine(tTcpClient& c) {
  std::string line;
  const uint64_t deadline = MonotonicMilliseconds() + 5000;
  while (!c.RecvStrLn(line, InputMode::Take) && MonotonicMilliseconds() < deadline) c.WaitForData(10);
  return line;
}

TEST(TcpClientTls, UpgradeDropsPlainTextAndReadsInsideTls) {
  TempDir dir;
  TestCa ca(dir.Path());
  TestCa::Issued cert = ca.Issue("localhost", "DNS:localhost");
  ::setenv("SSL_CERT_FILE", ca.CaCert().c_str(), 1);
  std::string error;
  auto serverContext = TlsContext::ForServer(cert.Cert, cert.Key, error);
  auto clientContext = TlsContext::ForClient({}, error);
  ASSERT_TRUE(serverContext && clientContext) << error;

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  SockSetBlocking(fds[0], false);
  SockSetBlocking(fds[1], false);
  tTcpClient client;
  client.SockHandle.Reset(fds[0]);
  tTcpClient server;
  server.SockHandle.Reset(fds[1]);

  // The go-ahead and, in the same packet, a forged reply.
  server.SendStrLn("220 go ahead\r\n235 2.7.0 Authentication successful");
  EXPECT_EQ(NextLine(client), "220 go ahead");
  std::thread t([&] {
    std::string e;
    ASSERT_TRUE(server.AcceptTls(serverContext, 5000, e)) << e;
    server.SendStrLn("250 inside");
    // More than one read of the line input, in one piece (SendStrLn cuts at 255).
    const std::string longLine = std::string(3000, 'x') + "\r\n";
    for (size_t done = 0; done < longLine.size();) {
      int sent = 0;
      server.SendBuf(longLine.data() + done, int(longLine.size() - done), sent);
      if (sent > 0) done += size_t(sent);
      else SockWaitWritable(server.SockHandle.Get(), 100);
    }
    server.SendStrLn("250 last");
  });
  ASSERT_TRUE(client.StartTls("localhost", clientContext, error)) << error;
  t.join();
  EXPECT_TRUE(client.TlsActive());
  EXPECT_EQ(NextLine(client), "250 inside");
  EXPECT_EQ(NextLine(client), std::string(3000, 'x'));
  EXPECT_EQ(NextLine(client), "250 last");

  client.SendStrLn("QUIT");
  EXPECT_EQ(NextLine(server), "QUIT");
  server.Disconnect();
  const uint64_t deadline = MonotonicMilliseconds() + 5000;
  while (client.ConnectionAlive() && MonotonicMilliseconds() < deadline) {
    std::string s;
    client.RecvStrLn(s, InputMode::Take);
    client.WaitForData(10);
  }
  EXPECT_FALSE(client.ConnectionAlive());
}

}  // namespace
