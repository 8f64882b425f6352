// IDENT requests and replies, one table of request lines.
#include "server/IdentRequest.h"

#include <gtest/gtest.h>

namespace {

// Each line passes through ParseIdentRequest and IdentReply together, so one expected text covers
// splitting, the range check and the echo. A numeric port out of range is still echoed as written
// (65536), while a word with any other character in it, such as 6193abc, turns into 0.
TEST(IdentRequest, RepliesToRequestLines) {
  struct Case {
    const char* Line;
    const char* Reply;
  } cases[] = {
      {"6193, 23", "6193, 23 : USERID : UNIX : QorBBS"},
      {"6193,23", "6193, 23 : USERID : UNIX : QorBBS"},
      {"6193;23", "6193, 23 : USERID : UNIX : QorBBS"},
      {"\t6193 \t ,  23  ", "6193, 23 : USERID : UNIX : QorBBS"},
      {"1,65535", "1, 65535 : USERID : UNIX : QorBBS"},
      {"0, 23", "0, 23 : ERROR : INVALID-PORT"},
      {"65536, 23", "65536, 23 : ERROR : INVALID-PORT"},
      {"6193, 99999", "6193, 99999 : ERROR : INVALID-PORT"},
      {"x, 23", "0, 23 : ERROR : INVALID-PORT"},          // not a number counts as 0
      {"6193abc, 23", "0, 23 : ERROR : INVALID-PORT"},
      {"-5, 23", "0, 23 : ERROR : INVALID-PORT"},
      {"6193", "6193, 0 : ERROR : INVALID-PORT"},
      {"99999999999999999999, 1", "99999999999999999999, 1 : ERROR : INVALID-PORT"},  // echoed, never wraps
      {"99999999999999999999999, 1", "0, 1 : ERROR : INVALID-PORT"},  // no number of 20 digits or fewer
      {"0023, 6193", "23, 6193 : USERID : UNIX : QorBBS"},
      {"6193, 23, extra words", "6193, 23 : USERID : UNIX : QorBBS"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IdentReply(ParseIdentRequest(c.Line)), c.Reply) << "line \"" << c.Line << "\"";
}

TEST(IdentRequest, NulInsideALineIsNoSeparator) {
  // The length 9 is given (2 + 1 + 6 bytes) because a plain C string would end at the NUL.
  IdentRequest r = ParseIdentRequest(std::string("61\0" "93, 23", 9));
  // The NUL stays inside the first word, which is then no number. Taken as a separator, it would
  // give ports 61 and 93.
  EXPECT_EQ(r.ServerPort, 0);
  EXPECT_EQ(r.ClientPort, 23);
}

}  // namespace
