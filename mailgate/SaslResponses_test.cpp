#include "mailgate/SaslResponses.h"

#include <gtest/gtest.h>

#include "text/TransferEncodings.h"

namespace {

TEST(SaslResponses, MatchTheirRfcExamples) {
  // RFC 4616 section 4: "\0tim\0tanstaaftanstaaf".
  EXPECT_EQ(SaslPlainResponse("tim", "tanstaaftanstaaf"), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
  EXPECT_EQ(EncodeBase64("", Base64Lines::None), "");
  EXPECT_EQ(EncodeBase64("a", Base64Lines::None), "YQ==");
  EXPECT_EQ(EncodeBase64("ab", Base64Lines::None), "YWI=");
  EXPECT_EQ(EncodeBase64("abc", Base64Lines::None), "YWJj");
  // A long login is still one line of the dialogue.
  EXPECT_EQ(SaslPlainResponse(std::string(80, 'u'), "p").find_first_of("\r\n"), std::string::npos);
}

}  // namespace
