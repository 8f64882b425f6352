// Connecting by name and literal on IPv4 and IPv6 loopback, and the error texts.
#include "net/AddressConnect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "net/SocketFunctions.h"
#include "tests/support/ScriptedPeer.h"

namespace {

// A listener on ::1 (v6 only) or 127.0.0.1; Port 0 when the family is missing here.
struct Listener {
  SocketHandle Socket;
  int Port = 0;
  explicit Listener(int family) {
    Socket.Reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      int one = 1;
      ::setsockopt(Socket.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    if (::bind(Socket.Get(), reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(Socket.Get(), 4) != 0)
      return;
    ::getsockname(Socket.Get(), reinterpret_cast<sockaddr*>(&ss), &len);
    Port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
};

TEST(AddressConnect, ReachesLiteralsOfBothFamiliesAndNames) {
  Listener v4(AF_INET), v6(AF_INET6);
  ASSERT_NE(v4.Port, 0);
  struct Case {
    std::string Host;
    int Port;
    std::string Peer;
  } cases[] = {{"127.0.0.1", v4.Port, "127.0.0.1"}, {"localhost", v4.Port, "127.0.0.1"}};
  for (const Case& c : cases) {
    ConnectedSocket out;
    std::string error;
    ASSERT_TRUE(ConnectAnyAddress(c.Host, c.Port, 2000, out, error)) << c.Host << ": " << error;
    EXPECT_EQ(out.PeerText, c.Peer);
    EXPECT_TRUE(out.Socket.Valid());
  }
  if (v6.Port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  ConnectedSocket out;
  std::string error;
  ASSERT_TRUE(ConnectAnyAddress("::1", v6.Port, 2000, out, error)) << error;
  EXPECT_EQ(out.PeerText, "::1");
}

TEST(AddressConnect, NamesWhatWentWrong) {
  ConnectedSocket out;
  std::string error;
  EXPECT_FALSE(ConnectAnyAddress("no-such-host.invalid", 110, 2000, out, error));
  EXPECT_EQ(error, "Unable to get hostname (" + SockErrorText(kSockHostNotFound) + ")");
  EXPECT_FALSE(ConnectAnyAddress("127.0.0.1", UnusedLoopbackPort(), 2000, out, error));
  EXPECT_EQ(error, "Unable to connect (" + SockErrorText(ECONNREFUSED) + ")");
  EXPECT_FALSE(ConnectAnyAddress("127.0.0.1", 70000, 2000, out, error));
  EXPECT_EQ(error, "Unable to connect (" + SockErrorText(EINVAL) + ")");
  EXPECT_FALSE(out.Socket.Valid());
}

TEST(AddressConnect, AddressTextShowsMappedAddressesAsIpv4) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:192.0.2.7", &a.sin6_addr);
  EXPECT_EQ(SocketAddressText(reinterpret_cast<sockaddr*>(&a)), "192.0.2.7");
  inet_pton(AF_INET6, "2001:db8::1", &a.sin6_addr);
  EXPECT_EQ(SocketAddressText(reinterpret_cast<sockaddr*>(&a)), "2001:db8::1");
}

}  // namespace
