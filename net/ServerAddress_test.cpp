// The -H/-I address forms, from a table.
#include "net/ServerAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerAddress, FormsGiveHostPortAndTlsMode) {
  // Short names keep the table's rows on one line.
  const auto O = TlsMode::Opportunistic, R = TlsMode::Required, I = TlsMode::Implicit;
  struct Case {
    std::string Text;
    // Points at one of the two constants from the header, which live as long as the program.
    const ServiceSchemes* Schemes;
    std::string Host;
    int Port;
    TlsMode Tls;
  } cases[] = {
      // The bare form reads as it always has.
      {"mail.example", &kPop3Schemes, "mail.example", 110, O},
      {"mail:995", &kPop3Schemes, "mail", 995, O},
      {"mail:", &kPop3Schemes, "mail", 0, O},
      {"mail:abc", &kPop3Schemes, "mail", 0, O},
      {"mail: 26", &kSmtpSchemes, "mail", 26, O},
      {"relay", &kSmtpSchemes, "relay", 25, O},
      {"127.0.0.1:1110", &kPop3Schemes, "127.0.0.1", 1110, O},
      // IPv6 literals, bracketed with a port or bare without one.
      {"[::1]:1110", &kPop3Schemes, "::1", 1110, O},
      {"[::1]", &kPop3Schemes, "::1", 110, O},
      {"::1", &kSmtpSchemes, "::1", 25, O},
      {"2001:db8::1", &kPop3Schemes, "2001:db8::1", 110, O},
      // URL forms name the TLS mode and have their own default ports.
      {"pop3s://mail.example", &kPop3Schemes, "mail.example", 995, I},
      {"POP3S://mail.example:1995", &kPop3Schemes, "mail.example", 1995, I},
      {"pop3://mail.example", &kPop3Schemes, "mail.example", 110, R},
      {"pop3://mail.example:1110/", &kPop3Schemes, "mail.example", 1110, R},
      {"pop3s://[2001:db8::1]", &kPop3Schemes, "2001:db8::1", 995, I},
      {"pop3s://[::1]:1995", &kPop3Schemes, "::1", 1995, I},
      {"smtps://relay", &kSmtpSchemes, "relay", 465, I},
      {"smtp://relay", &kSmtpSchemes, "relay", 587, R},
      {"smtp://relay:25", &kSmtpSchemes, "relay", 25, R},
  };
  for (const Case& c : cases) {
    ServerAddress got;
    std::string error;
    // Stops the test at the first text that fails to parse, since host, port and mode would mean
    // nothing then; the parser's reason is printed with it.
    ASSERT_TRUE(ParseServerAddress(c.Text, *c.Schemes, got, error)) << c.Text << ": " << error;
    EXPECT_EQ(got.Host, c.Host) << c.Text;
    EXPECT_EQ(got.Port, c.Port) << c.Text;
    // Compared as int so that a mismatch prints numbers: 0 is Opportunistic, 1 Required, 2
    // Implicit.
    EXPECT_EQ(int(got.Tls), int(c.Tls)) << c.Text;
  }
}

// All rows use a URL or a bracket, because those forms go through the strict parser; a bare
// "mail:x" is accepted with port 0. Ports 0 and 65536 lie just outside the allowed range on either
// side.
TEST(ServerAddress, MalformedFormsAreRefusedWithAReason) {
  struct Case {
    std::string Text;
    const ServiceSchemes* Schemes;
    // The full text is compared, so rewording a message in the parser means changing its row here.
    // The message for "[::1]:" ends after the blank, as the port it quotes is empty.
    std::string Error;
  } cases[] = {
      {"smtps://relay", &kPop3Schemes, "Unknown scheme smtps:// (pop3:// or pop3s:// expected)"},
      {"imap://mail", &kPop3Schemes, "Unknown scheme imap:// (pop3:// or pop3s:// expected)"},
      {"pop3s://", &kPop3Schemes, "No host name in "},
      {"pop3s://mail:0", &kPop3Schemes, "Not a port number: 0"},
      {"pop3s://mail:65536", &kPop3Schemes, "Not a port number: 65536"},
      {"pop3s://mail:x", &kPop3Schemes, "Not a port number: x"},
      {"pop3s://user@mail", &kPop3Schemes, "Only a host and a port may follow pop3s://"},
      {"pop3s://mail/inbox", &kPop3Schemes, "Only a host and a port may follow pop3s://"},
      {"[::1", &kPop3Schemes, "Not an IPv6 address in brackets: [::1"},
      {"[mail]:110", &kPop3Schemes, "Not an IPv6 address in brackets: [mail]:110"},
      {"[::1]1110", &kPop3Schemes, "Unexpected text after the address: [::1]1110"},
      {"[::1]:", &kPop3Schemes, "Not a port number: "},
  };
  for (const Case& c : cases) {
    ServerAddress got;
    std::string error;
    // A wrong result does not end the loop, so one run shows every row that fails.
    EXPECT_FALSE(ParseServerAddress(c.Text, *c.Schemes, got, error)) << c.Text;
    EXPECT_EQ(error, c.Error) << c.Text;
  }
}

// The colons inside "::1" call for the brackets; "mail" has none and stays as it is.
TEST(ServerAddress, HostPortTextBracketsIpv6) {
  EXPECT_EQ(HostPortText("mail", 110), "mail:110");
  EXPECT_EQ(HostPortText("::1", 1110), "[::1]:1110");
}

}  // namespace
