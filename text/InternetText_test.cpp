// Header texts without control characters, CR LF lines, and mail text made
// safe to store: byte 1 never starts a kludge, NUL and CR never split a line.
#include "text/InternetText.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(InternetText, HeaderTextAndStoredText) {
  struct Case {
    std::string In, Header, Stored;
  } cases[] = {
      {"plain text", "plain text", "plain text"},
      {"a\r\nRCPT TO:<x>", "a  RCPT TO:<x>", "a \nRCPT TO:<x>"},
      {"\x01MSGID: 1:2/3 4", " MSGID: 1:2/3 4", "@MSGID: 1:2/3 4"},
      {"nul\0in\x7f"s, "nul in "s, "nul in\x7f"s},
      {"tab\there \x84", "tab here \x84", "tab\there \x84"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderText(c.In), c.Header) << c.In;
    EXPECT_EQ(FromTheMail(c.In), c.Stored) << c.In;
  }
}

TEST(InternetText, AppendsKeepWhatIsThere) {
  std::string out = "Subject: ";
  AppendHeaderText("Hi\rthere", out);
  AppendLine("", out);
  AppendLine("body\x01", out);
  EXPECT_EQ(out, "Subject: Hi there\r\nbody\x01\r\n");
}

}  // namespace
