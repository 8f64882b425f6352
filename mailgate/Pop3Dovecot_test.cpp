// tPOP3client against a real POP3 server: Debian's dovecot on 127.0.0.1,
// started in a temporary directory with a passwd-file user and a seeded
// Maildir. Skipped when dovecot is not installed.
#include <gtest/gtest.h>

#include <memory>

#include "mailgate/Pop3Client.h"
#include "tests/support/Dovecot.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kPlain = "From: Joe <joe@example.org>\r\nSubject: hello\r\n\r\nFirst line\r\n\r\nlast\r\n";
// Each body line starts with a dot, so the server has to stuff all three; sent as it is, the first
// would end the message.
const std::string kDots = "Subject: dots\r\n\r\n.\r\n..\r\n.leading dot\r\n";
const std::string kLong = "Subject: long\r\n\r\n" + std::string(4000, 'w') + "\r\nafter\r\n";

// Each test gets a fresh fixture with its own directory, server and three messages, so a deletion
// in one test does not show in another.
class Pop3Dovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, which would otherwise use an empty
    // Server pointer.
    if (!DovecotServer::Installed()) GTEST_SKIP() << "dovecot is not installed (dovecot-core, dovecot-pop3d)";
    Server = std::make_unique<DovecotServer>(Dir.Path(), std::map<std::string, std::string>{{"bbs", "secret"}});
    Server->Seed("bbs", {kPlain, kDots, kLong});
    ASSERT_TRUE(Server->Start()) << Server->Log();
  }

  // Connects, discards the greeting and logs in, as the collect action does.
  bool OpenAndLogin(tPOP3client& c, const std::string& user, const std::string& password) {
    std::string err;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
    // bool.
    EXPECT_TRUE(c.ConnectToServer("127.0.0.1", Server->Port(), err)) << err;
    c.WaitForLine();
    c.FlushInput();
    c.UserName = user;
    c.Password = password;
    return c.Login();
  }

  // Declared before Server so that it is destroyed after it: the directory outlives the server
  // working in it.
  TempDir Dir;
  std::unique_ptr<DovecotServer> Server;
};

TEST_F(Pop3Dovecot, CollectsEveryMessageAsStoredAndDeletes) {
  tPOP3client c;
  ASSERT_TRUE(OpenAndLogin(c, "bbs", "secret")) << c.LastResponse << "\n" << Server->Log();
  int32_t count = 0, size = 0;
  ASSERT_TRUE(c.Stat(count, size)) << c.LastResponse;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(size_t(size), kPlain.size() + kDots.size() + kLong.size());

  int64_t listed = 0;
  EXPECT_TRUE(c.ListSize(2, listed));
  // The size counts the message as stored: 38 bytes, without the three stuffed dots and the end
  // line that RETR adds.
  EXPECT_EQ(listed, int64_t(kDots.size()));

  auto buffer = std::make_unique<MessageTextType>();
  const std::string want[] = {kPlain, kDots, kLong};
  for (int32_t n = 1; n <= 3; ++n) {
    RetrieveResult got = c.Retrieve(n, *buffer);
    EXPECT_EQ(got, RetrieveResult::Complete) << "message " << n << ": " << RetrieveResultText(got);
    EXPECT_EQ(buffer->Text(), want[n - 1]) << "message " << n;
  }
  EXPECT_EQ(c.Retrieve(4, *buffer), RetrieveResult::Refused);
  EXPECT_TRUE(c.Delete(2));
  // The deletion takes effect with the QUIT, so the mailbox is looked at only after this.
  c.Quit();
  EXPECT_EQ(c.LastResponse.substr(0, 3), "+OK") << c.LastResponse;
  c.Disconnect();

  auto left = Server->Messages("bbs");
  ASSERT_EQ(left.size(), 2u) << "DELE 2 must take exactly one message away";
  // The count alone would not show which message went; neither of the two left may be the second
  // one.
  for (auto& m : left) EXPECT_EQ(m.find("Subject: dots"), std::string::npos);
}

TEST_F(Pop3Dovecot, WrongPasswordIsRefusedAndLeavesTheMailbox) {
  {
    tPOP3client c;
    EXPECT_FALSE(OpenAndLogin(c, "bbs", "wrong"));
    c.Quit();
    c.Disconnect();
  }
  {
    tPOP3client c;
    // A valid password with an unknown user, on a new connection, so the refusal rests on the
    // name.
    EXPECT_FALSE(OpenAndLogin(c, "nosuchuser", "secret"));
    c.Quit();
    c.Disconnect();
  }
  // The right password still works at once afterwards.
  tPOP3client c;
  ASSERT_TRUE(OpenAndLogin(c, "bbs", "secret")) << c.LastResponse;
  int32_t count = 0, size = 0;
  EXPECT_TRUE(c.Stat(count, size));
  EXPECT_EQ(count, 3);
  c.Quit();
  c.Disconnect();
  // Neither the refused logins nor a session without DELE may take anything away.
  EXPECT_EQ(Server->Messages("bbs").size(), 3u);
}

}  // namespace
