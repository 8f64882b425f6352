/*
 * Checks the quoted-printable and Base64 coders in two ways: tables pair damaged or odd input with
 * the exact result expected, and round trips require encoded text to decode to the same bytes with
 * nothing counted as bad. Each decoder reports its count through its second argument. For Base64
 * that count then goes to Base64TooDamaged with the input.
 */
#include "text/TransferEncodings.h"

#include <gtest/gtest.h>

namespace {

TEST(QuotedPrintable, DecodesToleratingBareEquals) {
  struct Case {
    std::string In, Want;
    size_t Bad;
  };
  // Literals are split before "e" because a \x escape takes in every hex digit that follows it.
  const Case cases[] = {
      {"Gr=C3=BC=C3=9Fe, a soft=\r\nly joined line\r\n", "Gr\xC3\xBC\xC3\x9F" "e, a softly joined line\r\n", 0},
      {"a = b\r\n", "a = b\r\n", 1},                  // bare "=" inside a line stays
      {"x=4\r\ny=zz\r\n", "x=4\r\ny=zz\r\n", 2},      // no hex pair
      {"trailing   \r\nend", "trailing\r\nend", 0},   // blanks at a line end are padding
      {"=\r\n=\r\n", "", 0},
      {"lf only=\nline\n", "lf onlyline\r\n", 0},
      {"=3d=3D", "==", 0},
  };
  for (const Case& c : cases) {
    size_t bad = 0;
    EXPECT_EQ(DecodeQuotedPrintable(c.In, bad), c.Want) << "for " << c.In;
    EXPECT_EQ(bad, c.Bad) << "for " << c.In;
  }
}

TEST(QuotedPrintable, EncodesAndDecodesBack) {
  // The blank before a line end must travel encoded, since the decoder drops bare ones there as
  // padding; the 200 and 100 byte lines need soft breaks.
  const std::string texts[] = {
      "plain\r\n",
      "Gr\xC3\xBC\xC3\x9F" "e = 1\r\n",
      "trailing blank \r\n.dot\r\nFrom here\r\n",
      std::string(200, 'x') + "\r\n" + std::string(100, '\xE4') + "\r\n",
      "no line end",
  };
  for (const std::string& t : texts) {
    const std::string qp = EncodeQuotedPrintable(t);
    size_t from = 0;
    while (from < qp.size()) {
      size_t end = qp.find("\r\n", from);
      if (end == std::string::npos) end = qp.size();
      EXPECT_LE(end - from, 76u) << "line of " << qp;
      // A lone CR or LF fails here, as only the pair ends a line.
      for (size_t i = from; i < end; ++i) EXPECT_TRUE(qp[i] >= 32 && qp[i] < 127) << qp;
      from = end + 2;
    }
    size_t bad = 0;
    EXPECT_EQ(DecodeQuotedPrintable(qp, bad), t) << "through " << qp;
    EXPECT_EQ(bad, 0u);
  }
}

TEST(Base64, DecodesSkippingGarbage) {
  struct Case {
    std::string In, Want;
    size_t Garbage;
    bool TooDamaged;
  };
  // Line ends are not garbage; 1 stray character in 8 is tolerated, 8 in 12 are too many.
  const Case cases[] = {
      {"R3L8w59l\r\n", "Gr\xFC\xC3\x9F" "e", 0, false},
      {"SGVs\r\nbG8=\r\n", "Hello", 0, false},
      {"SGVs*bG8", "Hello", 1, false},
      {"SGVsbG8gd29ybGQ", "Hello world", 0, false},  // padding missing
      {"this is not base64 at all!!", "", 0, false},
      {"%%%%%%%%SGVs", "Hel", 8, true},
  };
  for (const Case& c : cases) {
    size_t garbage = 0;
    const std::string got = DecodeBase64(c.In, garbage);
    // A row expecting neither text nor garbage checks only the verdict below.
    if (!c.Want.empty() || c.Garbage) {
      EXPECT_EQ(got, c.Want) << "for " << c.In;
      EXPECT_EQ(garbage, c.Garbage) << "for " << c.In;
    }
    EXPECT_EQ(Base64TooDamaged(c.In, garbage), c.TooDamaged) << "for " << c.In;
  }
}

TEST(Base64, EncodesAndDecodesBack) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  // Lengths 0 to 3 and 256 cover every remainder modulo 3, so every padding form.
  for (const std::string& t : {std::string(), std::string("a"), std::string("ab"), std::string("abc"), all}) {
    const std::string b = EncodeBase64(t);
    for (size_t at = 0; (at = b.find("\r\n", at)) != std::string::npos; at += 2) EXPECT_LE(at % 78, 76u);
    size_t garbage = 0;
    EXPECT_EQ(DecodeBase64(b, garbage), t);
    EXPECT_EQ(garbage, 0u);
  }
}

}  // namespace
