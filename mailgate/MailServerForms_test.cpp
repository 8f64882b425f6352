// The server forms of -H and -I and the SMTP login of -W on qormail's
// command line, and what the process list shows of -W.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "mailgate/MailDriver.h"
#include "mailgate/MailOptions.h"
#include "runtime/Config.h"

namespace {

MailSettingsRecord Parse(const std::vector<std::string>& args) {
  if (!ConfigurationLoaded()) AllocateConfiguration();
  // The record is process-wide, so without this reset the switches of an earlier case would
  // remain.
  MailSettings() = MailSettingsRecord{};
  ParseCommandLine(args);
  return MailSettings();
}

TEST(MailServerForms, HostPortAndTlsModeOfEachForm) {
  const auto O = TlsMode::Opportunistic, R = TlsMode::Required, I = TlsMode::Implicit;
  struct Case {
    std::string Arg;
    std::string Host;
    int Port;
    TlsMode Tls;
  } cases[] = {
      {"-Hmail", "mail", 110, O},           {"-Hmail:1110", "mail", 1110, O},
      {"-Hpop3s://mail", "mail", 995, I},   {"-Hpop3://mail:1110", "mail", 1110, R},
      {"-H[::1]:1110", "::1", 1110, O},     {"-Hpop3s://[2001:db8::1]", "2001:db8::1", 995, I},
      {"-Ismtp", "smtp", 25, O},            {"-Ismtp://relay", "relay", 587, R},
      {"-Ismtps://relay", "relay", 465, I}, {"-I[::1]:2525", "::1", 2525, O},
  };
  for (const Case& c : cases) {
    MailSettingsRecord s = Parse({"-T", c.Arg});
    const bool pop3 = c.Arg[1] == 'H';
    EXPECT_EQ(pop3 ? s.Pop3Host : s.SmtpHost, c.Host) << c.Arg;
    EXPECT_EQ(pop3 ? s.Pop3Port : s.SmtpPort, c.Port) << c.Arg;
    EXPECT_EQ(int(pop3 ? s.Pop3Tls : s.SmtpTls), int(c.Tls)) << c.Arg;
  }
}

TEST(MailServerForms, SmtpLoginSplitsAtTheLastAtAndIsConcealed) {
  setenv(kSmtpPasswordVariable, "from-env", 1);
  struct Case {
    std::string Arg, User, Password, Shown;
  } cases[] = {
      {"-Wbbs@secret", "bbs", "secret", "-Wbbs@********"},
      {"-Wbbs@example.net@p@ss", "bbs@example.net@p", "ss", "-Wbbs@example.net@p@********"},
      {"-Wbbs@example.net@", "bbs@example.net", "from-env", "-Wbbs@example.net@"},
      {"-Wbbs", "bbs", "from-env", "-Wbbs"},
      {"/wbbs@x", "bbs", "x", "/wbbs@********"},
  };
  for (const Case& c : cases) {
    MailSettingsRecord s = Parse({"-T", c.Arg});
    EXPECT_TRUE(s.SmtpCredentialsGiven) << c.Arg;
    EXPECT_EQ(s.SmtpUser, c.User) << c.Arg;
    EXPECT_EQ(s.SmtpPassword, c.Password) << c.Arg;
    EXPECT_EQ(ConcealedArgument(c.Arg), c.Shown) << c.Arg;
  }
  unsetenv(kSmtpPasswordVariable);
  EXPECT_FALSE(Parse({"-T"}).SmtpCredentialsGiven);
}

}  // namespace
