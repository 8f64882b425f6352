// Sender addresses made from BBS names and FTN addresses.
#include "text/MailAddress.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

NetAddress Addr(uint16_t z, uint16_t n, uint16_t f, uint16_t p) {
  NetAddress a{};
  a.Zone = z;
  a.Net = n;
  a.Node = f;
  a.Point = p;
  return a;
}

TEST(MakeMailAddress, Forms) {
  unsetenv(kFtnDomainVariable);
  struct Case {
    std::string Name, Domain;
    NetAddress Orig;
    std::string Want;
  } cases[] = {
      {"Mail Admin", "bbs.example", Addr(2, 280, 1, 0), "mail.admin@bbs.example"},
      {"Mail Admin", "", Addr(2, 280, 1, 0), "Mail.Admin@p0.f1.n280.z2.fidonet.org"},
      {"Pat", "", Addr(1, 2, 3, 4), "Pat@p4.f3.n2.z1.fidonet.org"},
      {"already@there.org", "bbs.example", Addr(2, 280, 1, 0), "already@there.org"},
      // Code-page-437 letters become base letters; what an address may not hold becomes "_".
      {"J\x81rgen M\x94ller", "bbs.example", Addr(2, 280, 1, 0), "jurgen.moller@bbs.example"},
      {"\x8E" "rger \xE1" "e", "bbs.example", Addr(2, 280, 1, 0), "arger.sse@bbs.example"},
      {"Bob (\xB0) Smith", "bbs.example", Addr(2, 280, 1, 0), "bob.___.smith@bbs.example"},
      // Control characters stay visible as blanks, so the sender is refused.
      {"Eve\r\nRCPT TO", "bbs.example", Addr(2, 280, 1, 0), "eve  rcpt.to@bbs.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeMailAddress(c.Name, c.Domain, c.Orig), c.Want) << c.Name;
  setenv(kFtnDomainVariable, "ftn.example", 1);
  EXPECT_EQ(MakeMailAddress("Mail Admin", "", Addr(2, 280, 1, 0)), "Mail.Admin@p0.f1.n280.z2.ftn.example");
  unsetenv(kFtnDomainVariable);
}

TEST(MakeMailAddress, ControlCharactersBecomeBlanks) {
  EXPECT_EQ(MakeMailAddress("E\rve", "x.org", Addr(2, 280, 1, 0)), "e ve@x.org");
  EXPECT_EQ(MakeMailAddress("e\nv@x.org", "", Addr(2, 280, 1, 0)), "e v@x.org");
}

}  // namespace
