/*
 * Decodes a table of header values to BBS bytes, then encodes UTF-8 texts and decodes them again
 * to see that nothing is lost. Both tests select CP437 first, because the bytes they expect depend
 * on the selected set.
 */
#include "text/EncodedWords.h"

#include <gtest/gtest.h>

namespace {

TEST(EncodedWords, HeadersDecodeToTheBbsSet) {
  SelectBbsCharset("CP437");
  struct Case {
    std::string In, Want;
    bool Clean;
  };
  // The split character arrives as C3 in one word and A4 in the next; joined before conversion
  // they give 84, while alone each would be invalid UTF-8. The 2000-letter word stays as it stands
  // because its "?=" lies beyond the 1024 characters the parser searches.
  const Case cases[] = {
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=", "Gr\x81\xE1" "e", true},
      {"=?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.org>", "J\x81rgen M\x81ller <jm@example.org>", true},
      {"=?utf-8?b?R3LDvMOfZQ==?=", "Gr\x81\xE1" "e", true},
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab", true},                 // blanks between words dropped
      {"=?utf-8?q?a?=\t  =?iso-8859-1?q?=E4?=", "a\x84", true},     // also across sets
      {"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b", true},
      {"Re: =?utf-8?q?=C3=A4?= ok", "Re: \x84 ok", true},
      {"=?utf-8?b?ww==?= =?utf-8?b?pA==?=", "\x84", true},             // one character over two words
      {"=?utf-8*de?q?=C3=A4?=", "\x84", true},                      // RFC 2231 language
      {"=?x-unknown?q?=C3=A4?=", "\x84", false},                   // unknown set: still readable
      {"=?utf-8?x?abc?=", "=?utf-8?x?abc?=", true},                 // not a word: kept
      {"=?utf-8?q?unclosed", "=?utf-8?q?unclosed", true},
      {"=?=?=?=?x?=", "=?=?=?=?x?=", true},
      {"=?utf-8?q?" + std::string(2000, 'a') + "?=", "=?utf-8?q?" + std::string(2000, 'a') + "?=", true},  // too long
      {"=?utf-8?q?a=0D=0Ab=00c=01d?=", "a  b c d", true},          // no header or kludge injection
      {"=?utf-8?b?DQpCY2M6IHhAeQ==?=", "  Bcc: x@y", true},
      {"raw \xC3\xA4 8-bit", "raw \x84 8-bit", true},
      {"=?utf-8?q?=FF?=", "\x98", false},                          // invalid UTF-8 in a word
  };
  for (const Case& c : cases) {
    // DecodeHeaderText adds its flags to the note it is given, so a reused note would carry one
    // row's failure into the next.
    ConvertNote note;
    EXPECT_EQ(DecodeHeaderText(c.In, note), c.Want) << "for " << c.In;
    EXPECT_EQ(note.Clean(), c.Clean) << "for " << c.In;
  }
}

TEST(EncodedWords, EncodedHeadersComeBack) {
  SelectBbsCharset("CP437");
  // The last text needs three words. The first holds 40 x, the euro as nine characters and 14 y,
  // exactly 75 with prefix and "?="; the third holds only the last umlaut.
  const std::string texts[] = {
      "plain subject",
      "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln",
      std::string(40, 'x') + "\xE2\x82\xAC" + std::string(60, 'y') + " \xC3\xA4\xC3\xB6\xC3\xBC",
  };
  for (const std::string& t : texts) {
    const std::string encoded = EncodeHeaderText(t);
    for (size_t from = 0; from < encoded.size();) {
      size_t end = encoded.find("\r\n ", from);
      if (end == std::string::npos) end = encoded.size();
      EXPECT_LE(end - from, 75u) << encoded;
      // Skips the three-character separator; after the last line this passes the end and stops the
      // loop.
      from = end + 3;
    }
    for (char c : encoded) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c < 127)) << encoded;
    // Unfolded as a reader does, then decoded: the text in the BBS set.
    std::string unfolded = encoded;
    // Only CR LF goes; the blank after it stays between the words, and the decoder drops it.
    for (size_t at; (at = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(at, 2);
    ConvertNote n1, n2;
    EXPECT_EQ(DecodeHeaderText(unfolded, n1), ToBbsText(t, "utf-8", n2)) << encoded;
  }
  EXPECT_EQ(EncodeHeaderText("plain"), "plain");
  EXPECT_EQ(EncodeHeaderText("\xC3\xA4 b"), "=?utf-8?q?=C3=A4_b?=");
}

}  // namespace
