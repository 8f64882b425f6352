// Capability lines as servers write them, and the SASL response texts.
#include "net/CapabilityList.h"

#include <gtest/gtest.h>


namespace {

TEST(CapabilityList, ReadsEhloAndCapaLines) {
  CapabilityList caps;
  for (const char* line : {"mail.example greets you", "PIPELINING", "8BITMIME", "auth PLAIN login",
                           "AUTH=CRAM-MD5", "STARTTLS", "SIZE 10240000"})
    caps.Add(line);
  struct {
    const char* Keyword;
    const char* Parameter;
    bool Want;
  } cases[] = {
      {"STARTTLS", nullptr, true}, {"starttls", nullptr, true}, {"8BITMIME", nullptr, true},
      {"STLS", nullptr, false},    {"AUTH", "PLAIN", true},     {"AUTH", "login", true},
      {"AUTH", "CRAM-MD5", true},  {"AUTH", "XOAUTH2", false},  {"SIZE", "10240000", true},
      {"START", nullptr, false},   {"PLAIN", nullptr, false},
  };
  for (const auto& c : cases) {
    bool got = c.Parameter ? caps.OffersWith(c.Keyword, c.Parameter) : caps.Offers(c.Keyword);
    EXPECT_EQ(got, c.Want) << c.Keyword << " " << (c.Parameter ? c.Parameter : "");
  }
  caps.Clear();
  EXPECT_FALSE(caps.Offers("STARTTLS"));
  EXPECT_EQ(SmtpReplyText("250-STARTTLS"), "STARTTLS");
  EXPECT_EQ(SmtpReplyText("250 AUTH PLAIN"), "AUTH PLAIN");
  EXPECT_EQ(SmtpReplyText("250"), "");
}

}  // namespace
