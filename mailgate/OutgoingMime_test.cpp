/*
 * Compares header values, Message-IDs and prepared messages with literal expected text, mostly
 * from tables of cases that a loop runs through. Generated Message-IDs hold the time and a
 * counter, so only their shape and their difference are checked.
 */
#include "mailgate/OutgoingMime.h"

#include <gtest/gtest.h>

#include "text/Charset.h"

namespace {

TEST(OutgoingMime, HeaderFieldsInUtf8) {
  // Rows with an empty Chrs are read in this set, where byte 0x81 is the u with diaeresis.
  SelectBbsCharset("CP437");
  struct Case {
    std::string Bbs, Chrs, Name, Subject;
  };
  const Case cases[] = {
      {"Night Owl", "", "\"Night Owl\"", "Night Owl"},
      {"Say \"hi\"", "", "\"Say 'hi'\"", "Say \"hi\""},
      {"J\x81rgen", "", "=?utf-8?q?J=C3=BCrgen?=", "=?utf-8?q?J=C3=BCrgen?="},
      {"J\x81rgen", "CP850", "=?utf-8?q?J=C3=BCrgen?=", "=?utf-8?q?J=C3=BCrgen?="},
      {"J\xFCrgen", "LATIN-1", "=?utf-8?q?J=C3=BCrgen?=", "=?utf-8?q?J=C3=BCrgen?="},
      {"a\rb", "", "\"a b\"", "a b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayName(c.Bbs, c.Chrs), c.Name) << c.Bbs;
    EXPECT_EQ(SubjectValue(c.Bbs, c.Chrs), c.Subject) << c.Bbs;
  }
}

TEST(OutgoingMime, MessageIdsFromMsgid) {
  EXPECT_EQ(MessageIdFromMsgid("2:280/1 1a2b3c4d", "bbs.example"), "<1a2b3c4d.2-280-1@bbs.example>");
  EXPECT_EQ(MessageIdFromMsgid("2:280/1.5@fidonet 0000abcd", "x.org"), "<0000abcd.2-280-1-5-fidonet@x.org>");
  // Without a serial both calls fall back to a generated identifier, and the two may come within
  // the same microsecond.
  const std::string a = MessageIdFromMsgid("", "x.org"), b = MessageIdFromMsgid("", "x.org");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.front(), '<');
  EXPECT_NE(a.find("@x.org>"), std::string::npos);
}

TEST(OutgoingMime, TransferEncodingByServer) {
  const std::string mime = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n";
  struct Case {
    std::string Text;
    bool Offers8Bit;
    std::string Want;
    bool Eight;
  };
  // The literals break off after \x9F because the e that follows would be read as a further hex
  // digit.
  const Case cases[] = {
      {mime + "\r\nplain\r\n", false, mime + "Content-Transfer-Encoding: 7bit\r\n\r\nplain\r\n", false},
      {mime + "\r\nGr\xC3\xBC\xC3\x9F" "e\r\n", true,
       mime + "Content-Transfer-Encoding: 8bit\r\n\r\nGr\xC3\xBC\xC3\x9F" "e\r\n", true},
      {mime + "\r\nGr\xC3\xBC\xC3\x9F" "e\r\n", false,
       mime + "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe\r\n", false},
      {"Subject: old spool\r\n\r\n\x84\r\n", false, "Subject: old spool\r\n\r\n\x84\r\n", false},
      {mime + "\r\n" + std::string(1200, 'x') + "\r\n", true, "", false},  // too long for 8bit: QP
  };
  for (const Case& c : cases) {
    const TransportText got = PrepareForTransport(c.Text, c.Offers8Bit);
    // An empty Want means the text is not compared whole: the 1200-character row only has to name
    // quoted-printable.
    if (!c.Want.empty()) EXPECT_EQ(got.Text, c.Want);
    else EXPECT_NE(got.Text.find("quoted-printable"), std::string::npos);
    EXPECT_EQ(got.EightBitBody, c.Eight);
  }
}

}  // namespace
