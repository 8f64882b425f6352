// STARTTLS in the command processor: unknown without a certificate, 382 and
// nothing taken until the handshake, refused once secured or logged in,
// AUTHINFO refused on a plain connection when logins need TLS, and nothing
// from before the upgrade kept.
#include <gtest/gtest.h>

#include "server/NntpSession.h"
#include "tests/support/NewsTestSystem.h"

namespace {

class StartTlsTest : public ::testing::Test {
 protected:
  NewsTestSystem Sys{{{1, "General", "qor.general"}}, 0};
  std::unique_ptr<NntpSession> Session;
  void SetUp() override {
    Sys.Write(1, "Night Owl", "All", "Hello", {"text"});
    Sys.AddUser("Night Owl", "owl", 100);
  }
  void Start(bool tlsAvailable, bool tlsActive, bool authNeedsTls) {
    NntpSessionSettings s;
    s.IpAddress = "127.0.0.1";
    s.FailedLoginDelayMs = 0;
    s.TlsAvailable = tlsAvailable;
    s.TlsActive = tlsActive;
    s.AuthNeedsTls = authNeedsTls;
    Session = std::make_unique<NntpSession>(s);
  }
  std::string Send(const std::string& Line) {
    std::string out;
    Session->HandleLine(Line, out);
    return out;
  }
};

TEST_F(StartTlsTest, RepliesByState) {
  struct Case {
    const char* What;
    bool Available, Active, LoggedIn;
    std::string Want;
  } cases[] = {
      {"no certificate", false, false, false, "500 Command not recognized\r\n"},
      {"plain connection", true, false, false, "382 Continue with TLS negotiation\r\n"},
      {"already in TLS", true, true, false, "502 Command unavailable\r\n"},
      {"logged in", true, false, true, "502 Command unavailable\r\n"},
  };
  for (const Case& c : cases) {
    Start(c.Available, c.Active, false);
    if (c.LoggedIn) {
      Send("AUTHINFO USER Night Owl");
      ASSERT_EQ(Send("AUTHINFO PASS owl"), "281 Authentication accepted\r\n") << c.What;
    }
    EXPECT_EQ(Send("STARTTLS"), c.Want) << c.What;
    EXPECT_EQ(Session->TlsRequested(), c.Want.starts_with("382")) << c.What;
  }
}

TEST_F(StartTlsTest, NothingIsTakenBetween382AndTheHandshake) {
  Start(true, false, false);
  // A user name given in plain text does not survive the upgrade.
  ASSERT_EQ(Send("AUTHINFO USER Night Owl"), "381 More authentication information required\r\n");
  ASSERT_EQ(Send("STARTTLS"), "382 Continue with TLS negotiation\r\n");
  // Pipelined behind STARTTLS in plain text: no reply, no effect.
  EXPECT_EQ(Send("AUTHINFO USER Night Owl"), "");
  EXPECT_EQ(Send("QUIT"), "");
  EXPECT_FALSE(Session->Ended());
  Session->TlsStarted();
  EXPECT_FALSE(Session->TlsRequested());
  EXPECT_EQ(Send("AUTHINFO PASS owl"), "482 Authentication rejected\r\n");
  EXPECT_EQ(Send("AUTHINFO USER Night Owl"), "381 More authentication information required\r\n");
  EXPECT_EQ(Send("AUTHINFO PASS owl"), "281 Authentication accepted\r\n");
  EXPECT_EQ(Send("STARTTLS"), "502 Command unavailable\r\n");
}

TEST_F(StartTlsTest, LoginsNeedTlsWhenSoSet) {
  Start(true, false, true);
  EXPECT_EQ(Send("AUTHINFO USER Night Owl"), "483 Encryption or stronger authentication required\r\n");
  EXPECT_EQ(Send("AUTHINFO PASS owl"), "483 Encryption or stronger authentication required\r\n");
  EXPECT_FALSE(Session->IsAuthenticated());
  Start(true, true, true);  // NNTPS
  Send("AUTHINFO USER Night Owl");
  EXPECT_EQ(Send("AUTHINFO PASS owl"), "281 Authentication accepted\r\n");
  Start(false, false, false);  // the setting off: logins as ever
  Send("AUTHINFO USER Night Owl");
  EXPECT_EQ(Send("AUTHINFO PASS owl"), "281 Authentication accepted\r\n");
}

}  // namespace

namespace {
TEST_F(StartTlsTest, CapabilitiesFollowTheState) {
  auto has = [](const std::string& out, const std::string& line) {
    return out.find("\r\n" + line + "\r\n") != std::string::npos;
  };
  Start(true, false, true);  // plain, a certificate, logins only in TLS
  std::string caps = Send("CAPABILITIES");
  EXPECT_TRUE(has(caps, "STARTTLS")) << caps;
  EXPECT_FALSE(has(caps, "AUTHINFO USER")) << caps;
  Send("STARTTLS");
  Session->TlsStarted();
  caps = Send("CAPABILITIES");
  EXPECT_FALSE(has(caps, "STARTTLS")) << caps;
  EXPECT_TRUE(has(caps, "AUTHINFO USER")) << caps;
  Start(false, false, false);  // no certificate: as before
  caps = Send("CAPABILITIES");
  EXPECT_FALSE(has(caps, "STARTTLS")) << caps;
  EXPECT_TRUE(has(caps, "AUTHINFO USER")) << caps;
}
}  // namespace
