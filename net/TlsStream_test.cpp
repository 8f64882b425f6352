// TlsStream against itself over a socket pair, with certificates from a test
// CA that the client trusts through SSL_CERT_FILE: what is accepted, what is
// refused and with which words, bounded handshakes, and data both ways.
#include "net/TlsStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "net/SocketFunctions.h"
#include "net/SocketHandle.h"
#include "net/TlsCertificateStore.h"
#include "platform/Clock.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

namespace {

// Runs both ends of a TLS connection in one process and compares results, error texts and elapsed
// times. Suite setup issues the certificates once and leaves them in Certs, which the fixture's
// tests share, so tests that change a file work on a copy. Handshake runs the server's Accept on a
// second thread while Connect runs on the caller's, joins, and leaves both streams ready for data.
// Where a peer is meant to misbehave, only one end gets a TlsStream and the other stays a raw
// socket. The fingerprint test needs neither sockets nor certificates.
struct Certificates {
  // Declared first and so destroyed last: Ca is built on this directory's path.
  TempDir Dir;
  std::unique_ptr<TestCa> Ca;
  TestCa::Issued Good, OtherName, Expired, Untrusted;
};
Certificates* Certs = nullptr;

class TlsStreamTest : public ::testing::Test {
 protected:
  // gtest calls this once, before the first test of the fixture, so the environment is set before
  // a test builds a client context. SSL_CERT_DIR points to an empty directory to keep the system's
  // own CAs from vouching for a certificate.
  static void SetUpTestSuite() {
    Certs = new Certificates;
    Certs->Ca = std::make_unique<TestCa>(Certs->Dir.Path());
    Certs->Good = Certs->Ca->Issue("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
    Certs->OtherName = Certs->Ca->Issue("other.example", "DNS:other.example");
    // The name fits and the CA is the trusted one, which leaves the expiry as the only ground for
    // refusal.
    Certs->Expired = Certs->Ca->Issue("expired", "DNS:localhost", -1);
    Certs->Untrusted = Certs->Ca->IssueUntrusted("rogue", "DNS:localhost");
    ::setenv("SSL_CERT_FILE", Certs->Ca->CaCert().c_str(), 1);
    ::mkdir(Certs->Dir.File("nocerts").c_str(), 0700);
    ::setenv("SSL_CERT_DIR", Certs->Dir.File("nocerts").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete Certs;
    Certs = nullptr;
  }
};

// Two connected non-blocking stream sockets.
struct SocketPair {
  SocketHandle Client, Server;
  SocketPair() {
    int fds[2];
    // gtest's ASSERT macros cannot be used in a constructor, so a failure ends the run instead of
    // going on with uninitialised descriptors.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    Client.Reset(fds[0]);
    Server.Reset(fds[1]);
    // Each end needs its own call. The tests rely on non-blocking sockets to see "would block"
    // rather than hang in a read or write.
    SockSetBlocking(fds[0], false);
    SockSetBlocking(fds[1], false);
  }
};

// During a handshake the server thread writes only the Server fields and the calling thread only
// the Client ones, so no lock is needed. The Server fields may be read only after the join.
struct Outcome {
  bool ClientOk = false, ServerOk = false;
  std::string ClientError, ServerError;
};

// Server and client handshake on one pair; the streams stay for the caller.
Outcome Handshake(SocketPair& pair, TlsStream& client, TlsStream& server, const TestCa::Issued& cert,
                  const std::string& host, TlsSettings settings = {}) {
  Outcome o;
  std::string error;
  auto serverContext = TlsContext::ForServer(cert.Cert, cert.Key, error);
  // EXPECT, not ASSERT, because ASSERT can only leave a function that returns void.
  EXPECT_TRUE(serverContext) << error;
  auto clientContext = TlsContext::ForClient(settings, error);
  EXPECT_TRUE(clientContext) << error;
  // The two sides wait for each other's messages, so they cannot take turns on one thread. The
  // lambda holds references to locals, which the join below keeps valid.
  std::thread t([&] { o.ServerOk = server.Accept(pair.Server.Get(), serverContext, 5000, o.ServerError); });
  o.ClientOk = client.Connect(pair.Client.Get(), host, clientContext, o.ClientError);
  // Without this the join could last for the rest of Accept's 5000 ms.
  if (!o.ClientOk) pair.Client.Reset();  // the server sees the end at once
  t.join();
  return o;
}

// The two pinned rows show that a pin replaces the chain and name checks: the rogue certificate
// passes for "elsewhere" although neither its issuer nor its name fits, and the good one fails for
// localhost although both do.
TEST_F(TlsStreamTest, CertificateChecksAcceptAndRefuseWithTheReason) {
  struct Case {
    const char* What;
    // A pointer to member, resolved against Certs in the loop: &Certificates::OtherName becomes
    // Certs->OtherName.
    TestCa::Issued Certificates::*Cert;
    std::string Host;
    TlsVerify Verify;
    bool PinRight;
    bool Accepted;
    // Looked at only in rows that expect a refusal.
    std::string ErrorHas;
  } cases[] = {
      {"name", &Certificates::Good, "localhost", TlsVerify::Chain, false, true, ""},
      {"IPv4 literal", &Certificates::Good, "127.0.0.1", TlsVerify::Chain, false, true, ""},
      {"IPv6 literal", &Certificates::Good, "::1", TlsVerify::Chain, false, true, ""},
      {"name case", &Certificates::Good, "LOCALHOST", TlsVerify::Chain, false, true, ""},
      {"other name", &Certificates::OtherName, "localhost", TlsVerify::Chain, false, false,
       "Certificate of localhost not accepted: hostname mismatch"},
      {"IP not in certificate", &Certificates::OtherName, "127.0.0.1", TlsVerify::Chain, false, false,
       "Certificate of 127.0.0.1 not accepted: IP address mismatch"},
      {"expired", &Certificates::Expired, "localhost", TlsVerify::Chain, false, false,
       "Certificate of localhost not accepted: certificate has expired"},
      {"unknown CA", &Certificates::Untrusted, "localhost", TlsVerify::Chain, false, false,
       "Certificate of localhost not accepted: unable to get local issuer certificate"},
      {"checks off", &Certificates::Untrusted, "elsewhere", TlsVerify::None, false, true, ""},
      {"pinned", &Certificates::Untrusted, "elsewhere", TlsVerify::Fingerprint, true, true, ""},
      {"pinned other", &Certificates::Good, "localhost", TlsVerify::Fingerprint, false, false,
       "Certificate of localhost not accepted: its SHA-256 fingerprint "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TlsSettings settings;
    settings.Verify = c.Verify;
    // The pin is the rogue certificate's: right for it, wrong for any other.
    if (c.Verify == TlsVerify::Fingerprint) settings.PinnedSha256 = TestCa::Fingerprint(Certs->Untrusted.Cert);
    // A handshake uses up its sockets and streams, so each row gets new ones.
    SocketPair pair;
    TlsStream client, server;
    Outcome o = Handshake(pair, client, server, Certs->*c.Cert, c.Host, settings);
    EXPECT_EQ(o.ClientOk, c.Accepted) << o.ClientError;
    if (!c.Accepted) {
      // A search for part of the message, so the "pinned other" row can stop before the
      // fingerprint itself.
      EXPECT_NE(o.ClientError.find(c.ErrorHas), std::string::npos) << o.ClientError;
    }
  }
}

TEST_F(TlsStreamTest, DataFlowsBothWaysAndTheEndIsSeen) {
  SocketPair pair;
  TlsStream client, server;
  Outcome o = Handshake(pair, client, server, Certs->Good, "localhost");
  ASSERT_TRUE(o.ClientOk) << o.ClientError;
  ASSERT_TRUE(o.ServerOk) << o.ServerError;
  EXPECT_NE(client.Description().find("TLSv1."), std::string::npos);
  EXPECT_EQ(client.PeerFingerprint(), TestCa::Fingerprint(Certs->Good.Cert));

  // More than the socket buffers hold, so sends hit "would block" on the way.
  std::string big(3 << 20, 'x');
  // Marks every 997th byte with a changing letter (offset 0 gets 'a', 997 'j', 1994 's'), so lost
  // or reordered blocks show up as a difference; a text of x alone would hide them.
  for (size_t i = 0; i < big.size(); i += 997) big[i] = char('a' + i % 26);
  // Sending needs its own thread: with 3 MiB under way, the buffers fill and nothing moves on
  // until the client reads.
  std::thread sender([&] {
    size_t done = 0;
    while (done < big.size()) {
      // Send may take less than offered, so done advances by n only. After "would block" done is
      // unchanged and the same bytes are offered again, as a TLS library may require of a repeated
      // write.
      int n = server.Send(big.data() + done, int(std::min<size_t>(big.size() - done, 16384)));
      if (n > 0)
        done += size_t(n);
      else if (SockErrorNo() == kSockWouldBlock)
        SockWaitWritable(pair.Server.Get(), 100);
      else
        break;
    }
    // Makes the client's Receive answer 0. It also runs after a failed send, so the test then ends
    // with a short text rather than waiting for the deadline.
    server.Shutdown();
  });
  std::string got;
  char buf[8192];
  const uint64_t deadline = MonotonicMilliseconds() + 20000;
  for (;;) {
    int n = client.Receive(buf, sizeof buf);
    if (n > 0) {
      got.append(buf, size_t(n));
      continue;
    }
    if (n == 0) break;
    ASSERT_EQ(SockErrorNo(), kSockWouldBlock);
    ASSERT_LT(MonotonicMilliseconds(), deadline);
    // Decrypted bytes held in the stream no longer make the socket readable, so waiting on it
    // while some are left would cost up to 100 ms for nothing.
    if (!client.HasBuffered()) SockWaitReadable(pair.Client.Get(), 100);
  }
  sender.join();
  EXPECT_EQ(got.size(), big.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both 3 MiB texts.
  EXPECT_TRUE(got == big);

  // Nothing to read now: "would block", not an end.
  const char reply[] = "+OK\r\n";
  // The server has shut down its sending side only; the client can still send. The length 5 leaves
  // out the terminating zero.
  ASSERT_EQ(client.Send(reply, 5), 5);
  char peek[8];
  // Waits at most 50 times 100 ms. Peek leaves the bytes in place, so the Receive that follows
  // still gets all 5.
  for (int i = 0; i < 50 && server.Peek(peek, 5) < 0; ++i) SockWaitReadable(pair.Server.Get(), 100);
  ASSERT_EQ(server.Receive(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), reply);
  EXPECT_EQ(server.Receive(buf, sizeof buf), -1);
  EXPECT_EQ(SockErrorNo(), kSockWouldBlock);
}

TEST_F(TlsStreamTest, UpgradesAConnectionThatSpokePlainText) {
  SocketPair pair;
  ASSERT_EQ(SockSend(pair.Client.Get(), "STARTTLS\r\n", 10, 0), 10);
  char buf[16];
  SockWaitReadable(pair.Server.Get(), 1000);
  // The plain-text lines must be read completely before the handshake, or what is left would be
  // taken for the start of TLS.
  ASSERT_EQ(SockRecv(pair.Server.Get(), buf, sizeof buf, 0), 10);
  ASSERT_EQ(SockSend(pair.Server.Get(), "382 go\r\n", 8, 0), 8);
  SockWaitReadable(pair.Client.Get(), 1000);
  ASSERT_EQ(SockRecv(pair.Client.Get(), buf, sizeof buf, 0), 8);
  TlsStream client, server;
  Outcome o = Handshake(pair, client, server, Certs->Good, "127.0.0.1");
  EXPECT_TRUE(o.ClientOk) << o.ClientError;
  EXPECT_TRUE(o.ServerOk) << o.ServerError;
}

TEST_F(TlsStreamTest, PeersThatDoNotSpeakTlsAreNamedQuickly) {
  std::string error;
  auto clientContext = TlsContext::ForClient({}, error);
  ASSERT_TRUE(clientContext);
  {
    SCOPED_TRACE("a plain-text server greets");
    SocketPair pair;
    // Sent before Connect starts, so the greeting is already waiting where the client expects the
    // server's first TLS record.
    ASSERT_EQ(SockSend(pair.Server.Get(), "+OK Dovecot ready.\r\n", 20, 0), 20);
    TlsStream client;
    const uint64_t start = MonotonicMilliseconds();
    EXPECT_FALSE(client.Connect(pair.Client.Get(), "localhost", clientContext, error));
    EXPECT_EQ(error, "localhost does not speak TLS on this port (it sent plain text)");
    EXPECT_LT(MonotonicMilliseconds() - start, 2000u);
  }
  {
    SCOPED_TRACE("a server that says nothing");
    SocketPair pair;
    TlsSettings quick;
    quick.HandshakeTimeoutMs = 300;
    auto quickContext = TlsContext::ForClient(quick, error);
    TlsStream client;
    const uint64_t start = MonotonicMilliseconds();
    EXPECT_FALSE(client.Connect(pair.Client.Get(), "localhost", quickContext, error));
    // The message counts in whole seconds without dropping to 0: the 300 ms here and the 200 ms of
    // the stalling caller below both read "1 s".
    EXPECT_EQ(error, "TLS handshake with localhost timed out after 1 s");
    EXPECT_LT(MonotonicMilliseconds() - start, 1500u);
  }
  {
    SCOPED_TRACE("a server that hangs up");
    SocketPair pair;
    // Closed before Connect, unlike the silent server above, whose end stays open throughout.
    pair.Server.Reset();
    TlsStream client;
    EXPECT_FALSE(client.Connect(pair.Client.Get(), "localhost", clientContext, error));
    EXPECT_EQ(error, "localhost closed the connection during the TLS handshake");
  }
  {
    SCOPED_TRACE("a caller that sends plain text to a TLS port");
    SocketPair pair;
    auto serverContext = TlsContext::ForServer(Certs->Good.Cert, Certs->Good.Key, error);
    ASSERT_TRUE(serverContext) << error;
    ASSERT_EQ(SockSend(pair.Client.Get(), "GROUP x\r\n", 9, 0), 9);
    TlsStream server;
    // Accept can run on the test's own thread because the caller's bytes are already in the
    // socket.
    EXPECT_FALSE(server.Accept(pair.Server.Get(), serverContext, 5000, error));
    EXPECT_EQ(error, "the caller does not speak TLS on this port (it sent plain text)");
  }
  {
    SCOPED_TRACE("a caller that stalls");
    SocketPair pair;
    auto serverContext = TlsContext::ForServer(Certs->Good.Cert, Certs->Good.Key, error);
    TlsStream server;
    EXPECT_FALSE(server.Accept(pair.Server.Get(), serverContext, 200, error));
    EXPECT_EQ(error, "TLS handshake with the caller timed out after 1 s");
  }
}

TEST_F(TlsStreamTest, ServerKeysMustBePrivateAndMatch) {
  std::string error;
  const std::string openKey = Certs->Dir.File("open.key");
  // A copy, so the mode changes below do not touch the key file that other tests load.
  Certs->Dir.Write("open.key", Certs->Dir.Read("localhost.key"));
  ::chmod(openKey.c_str(), 0644);
  // Mode 0644 gives others the read bit and is refused; 0640 below gives them nothing and passes.
  EXPECT_FALSE(TlsContext::ForServer(Certs->Good.Cert, openKey, error));
  EXPECT_EQ(error, "TLS key file " + openKey + " can be read by others; refused (chmod o-rwx it)");

  ::chmod(openKey.c_str(), 0640);  // a group such as ssl-cert may read it
  EXPECT_TRUE(TlsContext::ForServer(Certs->Good.Cert, openKey, error)) << error;

  // Both files are valid by themselves; only the pairing is wrong.
  EXPECT_FALSE(TlsContext::ForServer(Certs->Good.Cert, Certs->OtherName.Key, error));
  EXPECT_NE(error.find("does not belong to the certificate"), std::string::npos) << error;

  EXPECT_FALSE(TlsContext::ForServer(Certs->Dir.File("missing.pem"), Certs->Good.Key, error));
  EXPECT_NE(error.find("missing.pem"), std::string::npos) << error;
}

TEST(TlsFingerprint, AcceptsTheFormsOperatorsCopy) {
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string colons;
  // Puts a colon before each pair but the first: "01:23:45", 95 characters in all for the 64
  // digits.
  for (size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
  struct {
    std::string In, Want;
  } cases[] = {{hex, hex}, {colons, hex}, {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", hex},
               {hex.substr(2), ""}, {hex + "00", ""}, {"zz" + hex.substr(2), ""}, {"", ""}};
  // Refused input gives an empty string: 62 or 66 digits, 64 characters starting with "zz", or
  // nothing at all.
  for (const auto& c : cases) EXPECT_EQ(NormalizedFingerprint(c.In), c.Want) << "got for " << c.In;
}

}  // namespace

namespace {
TEST_F(TlsStreamTest, CertificateStoreKeepsThePairInUseWhenAReloadFails) {
  // Its own directory, because the test overwrites the pair that the store reads.
  TempDir dir;
  dir.Write("cert.pem", Certs->Dir.Read("localhost.pem"));
  dir.Write("key.pem", Certs->Dir.Read("localhost.key"));
  ::chmod(dir.File("key.pem").c_str(), 0600);
  TlsCertificateStore store;
  std::string error;
  EXPECT_FALSE(store.Current());
  ASSERT_TRUE(store.Load(dir.File("cert.pem"), dir.File("key.pem"), error)) << error;
  auto first = store.Current();
  ASSERT_TRUE(first);

  ::chmod(dir.File("key.pem").c_str(), 0644);  // made readable by mistake
  EXPECT_FALSE(store.Reload(error));
  EXPECT_NE(error.find("can be read by others"), std::string::npos) << error;
  // The same context as before: a failed reload neither clears nor replaces it.
  EXPECT_EQ(store.Current(), first);

  // A renewed certificate is served from the reload on.
  dir.Write("cert.pem", Certs->Dir.Read("other.example.pem"));
  dir.Write("key.pem", Certs->Dir.Read("other.example.key"));
  ::chmod(dir.File("key.pem").c_str(), 0600);
  // Reload takes no paths and reads again those given to Load, so both files and the key's mode
  // must be in place first.
  ASSERT_TRUE(store.Reload(error)) << error;
  EXPECT_NE(store.Current(), first);
  SocketPair pair;
  TlsStream client, server;
  std::thread t([&] { server.Accept(pair.Server.Get(), store.Current(), 5000, error); });
  TlsSettings none;
  // The certificate is for other.example and the host is "x", so name checking would refuse it.
  none.Verify = TlsVerify::None;
  // Separate from error, which the server thread may be writing at the same time.
  std::string clientError;
  EXPECT_TRUE(client.Connect(pair.Client.Get(), "x", TlsContext::ForClient(none, clientError), clientError));
  t.join();
  // Shows that the renewed certificate is the one sent to the client, not just that the store
  // holds another context.
  EXPECT_EQ(client.PeerFingerprint(), TestCa::Fingerprint(Certs->OtherName.Cert));
}
}  // namespace
