/*
 * Posted lines run through PostedTextDecoder into the BBS character set, and stored text goes the
 * other way into encoded header values. Both tests select CP437 first, because the expected bytes
 * depend on it: 0x84 there is the a-umlaut that UTF-8 writes as C3 A4.
 */
#include "server/NewsCharsets.h"

#include <gtest/gtest.h>

#include "text/Charset.h"

namespace {

TEST(NewsCharsets, PostedTextInItsDeclaredSet) {
  SelectBbsCharset("CP437");
  struct Case {
    std::vector<std::string> Header;
    std::vector<std::string> Body;
    std::vector<std::string> Want;
  };
  const Case cases[] = {
      {{"Content-Type: text/plain; charset=UTF-8"}, {"Gr\xC3\xBC\xC3\x9F" "e"}, {"Gr\x81\xE1" "e"}},
      {{"Content-Type: text/plain; charset=\"iso-8859-1\""}, {"\xE4\xF6\xFC"}, {"\x84\x94\x81"}},
      {{"Content-Type: text/plain; charset=koi8-r"}, {"\xF0"}, {"?"}},
      {{"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable"},
       {"soft=", "ly =C3=A4", "next"},
       {"softly \x84", "next"}},
      {{}, {"\xC3\xA4 undeclared", "\xE4 not utf-8"}, {"\x84 undeclared", "\x84 not utf-8"}},
      {{"Content-Type: text/plain; charset=utf-8"}, {"\x01MSGID: forged"}, {" MSGID: forged"}},
  };
  for (const Case& c : cases) {
    PostedTextDecoder d;
    for (const auto& h : c.Header) d.HeaderLine(h);
    std::vector<std::string> got;
    std::string line;
    for (const auto& b : c.Body)
      if (d.BodyLine(b, line)) got.push_back(line);
    // Asked once after the last body line, for text still held back. In the quoted-printable case
    // "soft=" continues on the next line, so three body lines give two.
    if (d.Finish(line)) got.push_back(line);
    EXPECT_EQ(got, c.Want) << (c.Body.empty() ? "" : c.Body[0]);
  }
}

TEST(NewsCharsets, ServedHeaders) {
  SelectBbsCharset("CP437");
  // The literal is split before "e" because a hex escape takes every hex digit behind it: \xE1e
  // would be one escape.
  EXPECT_EQ(NewsHeaderValue("Gr\x81\xE1" "e", ""), "=?utf-8?q?Gr=C3=BC=C3=9Fe?=");
  EXPECT_EQ(NewsHeaderValue("plain", "IBMPC"), "plain");
  EXPECT_EQ(NewsHeaderValue("\xE4", "LATIN-1"), "=?utf-8?q?=C3=A4?=");
  EXPECT_TRUE(IsPostedMimeLine("Content-Type: text/plain"));
  EXPECT_TRUE(IsPostedMimeLine("mime-version: 1.0"));
  EXPECT_FALSE(IsPostedMimeLine("Organization: x"));
}

}  // namespace
