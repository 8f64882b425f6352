// Measures TLS handshakes over TCP on 127.0.0.1 with TlsStream at both ends,
// as a news reader's session would start: connect, handshake (certificate
// chain and host name checked), close. A certificate from a CA made for the
// run, with an EC P-256 key; the client trusts it through SSL_CERT_FILE.
// Usage: tls_handshake_bench [handshakes]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "net/AddressConnect.h"
#include "net/SocketFunctions.h"
#include "net/TlsStream.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace {
using Clock = std::chrono::steady_clock;
}

// The client opens its sessions strictly one after another while a second thread answers the same
// number of them. Both contexts are built once beforehand, so the timings hold only per-session
// work.
int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  TempDir dir;
  TestCa ca(dir.Path());
  TestCa::Issued cert = ca.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
  ::setenv("SSL_CERT_FILE", ca.CaCert().c_str(), 1);

  std::string error;
  auto serverContext = TlsContext::ForServer(cert.Cert, cert.Key, error);
  TlsSettings trust;
  if (std::getenv("BENCH_NOVERIFY")) trust.Verify = TlsVerify::None;
  // Built after SSL_CERT_FILE is set, so that the run's own CA can be found when the trusted
  // certificates are loaded.
  auto clientContext = TlsContext::ForClient(trust, error);
  if (!serverContext || !clientContext) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind picks a free one and getsockname writes it back into this
  // structure for the client to use.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(listener, 64);
  const int port = ntohs(a.sin_port);

  int serverFailures = 0;
  std::thread server([&] {
    for (int i = 0; i < count; ++i) {
      SocketHandle s(::accept(listener, nullptr, nullptr));
      SockSetBlocking(s.Get(), false);
      int one = 1;
      ::setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      TlsStream tls;
      // The thread keeps its own error text because the client loop uses the outer one at the same
      // time.
      std::string e;
      if (!tls.Accept(s.Get(), serverContext, 5000, e)) ++serverFailures;
      char b[16];
      // Wait for the client's close so that both ends finish the session.
      while (tls.Receive(b, sizeof b) < 0 && SockErrorNo() == kSockWouldBlock) SockWaitReadable(s.Get(), 100);
    }
  });

  std::vector<double> tcpMs, tlsMs;
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    ConnectedSocket c;
    if (!ConnectAnyAddress("127.0.0.1", port, 5000, c, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    auto t1 = Clock::now();
    TlsStream tls;
    if (!tls.Connect(c.Socket.Get(), "127.0.0.1", clientContext, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    // Taken before Shutdown, so closing the session counts in neither interval: t0 to t1 is the
    // TCP connect, t1 to t2 the handshake.
    auto t2 = Clock::now();
    tls.Shutdown();
    tcpMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    tlsMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  // Once the thread has ended, serverFailures is final and can be read without a lock.
  server.join();
  ::close(listener);

  // Takes a copy, since it sorts the samples to pick percentiles by position: with 1000 samples
  // p50 is element 500 and p99 element 990, counted from 0.
  auto report = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    std::printf("%-28s mean %7.3f ms  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, sum / v.size(),
                v[v.size() / 2], v[v.size() * 99 / 100], v.back());
  };
  std::printf("%d sessions, %s\n", count, "EC P-256 certificate, chain and address checked");
  report("TCP connect", tcpMs);
  report("TLS handshake (client side)", tlsMs);
  std::printf("server-side failures: %d\n", serverFailures);
  return serverFailures == 0 ? 0 : 1;
}
