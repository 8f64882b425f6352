/*
 * Runs tables of byte strings through the conversions into and out of the BBS set and compares the
 * result and, on the way in, whether the ConvertNote stayed clean. The selected set is state
 * shared by the whole process, so the conversion tables select a set for each row before
 * converting, and the fixture puts CP437 back after each test. The UTF-8 check depends on no
 * selected set and runs without the fixture.
 */
#include "text/Charset.h"

#include <gtest/gtest.h>

#include "tests/support/VisibleBytes.h"

namespace {

class CharsetTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test body early, so a row that stopped under CP866 does
  // not pass that set on to the next test.
  void TearDown() override { SelectBbsCharset("CP437"); }
};

TEST_F(CharsetTest, MailTextBecomesTheBbsSet) {
  struct Case {
    const char* Bbs;
    const char* Charset;
    std::string In;
    std::string Want;
    bool Clean;
  };
  // Literals such as "\xA2" "dz" are split because a hex escape swallows every hex digit that
  // follows it, and d is one. In the stray-byte row, FF is read as windows-1252 y with diaeresis,
  // 98 in CP437, and the cut-off C3 as A with tilde, which CP437 lacks, leaving A.
  const Case cases[] = {
      {"CP437", "utf-8", "\xC3\xA4\xC3\xB6\xC3\xBC", "\x84\x94\x81", true},
      {"CP437", "UTF-8", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xC9\xCD\xBB", true},  // box drawing
      {"CP437", "utf-8", "\xE2\x96\x88\xE2\x96\x91\xE2\x96\x80", "\xDB\xB0\xDF", true},  // blocks
      {"CP437", "utf-8", "\xE2\x94\x8F\xE2\x94\x81\xE2\x95\xAF", "\xDA\xC4\xD9", true},  // heavy, rounded
      {"CP437", "iso-8859-15", "10 \xA4", "10 EUR", true},
      {"CP437", "windows-1252", "\x93hello\x94 \x96 it\x92s\x85", "\"hello\" - it's...", true},
      {"CP437", "utf-8", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x94 \xE2\x82\xAC", "\"q\" - EUR", true},
      {"CP437", "iso-8859-2", "\xA3\xF3\x64\xBC", "L\xA2" "dz", true},  // Lodz: marks the set lacks go
      {"CP437", "utf-8", "\xC5\x93uvre \xC5\xA0koda", "oeuvre Skoda", true},
      {"CP437", "koi8-r", "\xF0\xD2\xC9", "???", true},  // Cyrillic has no plain form in CP437
      {"CP866", "koi8-r", "\xF0\xD2\xC9", "\x8F\xE0\xA8", true},
      {"CP850", "utf-8", "\xC3\x80 \xC3\xB8", "\xB7 \x9B", true},
      {"ISO-8859-1", "utf-8", "\xC3\xA4 \xE2\x82\xAC", "\xE4 EUR", true},
      {"ISO-8859-1", "utf-8", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x91\xE2\x96\x91", "+-|#", true},  // no box lines
      {"CP437", "", "plain", "plain", true},
      {"CP437", "", "\xC3\xA4", "\x84", true},                 // undeclared, valid UTF-8
      {"CP437", "", "\xE4\x93", "\x84\"", true},                // undeclared, not UTF-8: windows-1252
      {"CP437", "us-ascii", "\xC3\xBC", "\x81", true},          // mislabelled 8-bit: the same rule
      {"CP437", "utf-8", "a\xFF" "b\xC3", "a\x98" "bA", false},  // stray bytes as windows-1252
      {"CP437", "x-no-such-set", "\xC3\xA4", "\x84", false},
      {"CP437", "utf-8//TRANSLIT", "\xC3\xA4", "\x84", false},  // no suffixes reach iconv
      {"CP437", "\"utf-8\"", "\xC3\xA4", "\x84", true},
      {"CP437", "utf-8", "a\xCC\x88\xE2\x80\x8B", "a", true},   // combining mark, zero width
      {"CP437", "utf-8", "\xF0\x9F\x98\x80", "?", true},
  };
  for (const Case& c : cases) {
    // ASSERT rather than EXPECT: with the wrong set selected, the comparisons below would mean
    // nothing.
    ASSERT_TRUE(SelectBbsCharset(c.Bbs));
    ConvertNote note;
    const std::string got = ToBbsText(c.In, c.Charset, note);
    EXPECT_EQ(VisibleBytes(got), VisibleBytes(c.Want)) << "for " << VisibleBytes(c.In) << " in " << c.Charset << " to " << c.Bbs;
    EXPECT_EQ(note.Clean(), c.Clean) << "for " << VisibleBytes(c.In) << " in " << c.Charset;
  }
}

TEST_F(CharsetTest, BbsTextGoesOutAsUtf8) {
  struct Case {
    const char* Bbs;
    const char* Chrs;
    std::string In;
    std::string Want;
  };
  // The CP850 row shows that the kludge wins over the BBS set: 9B is an o with stroke in CP850 but
  // a cent sign in CP437.
  const Case cases[] = {
      {"CP437", "", "Gr\x81\xE1" "e \xC9\xCD", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x95\x94\xE2\x95\x90"},
      {"CP437", "IBMPC", "\x84", "\xC3\xA4"},
      {"CP437", "CP850", "\x9B", "\xC3\xB8"},
      {"CP437", "LATIN-1", "\xE4", "\xC3\xA4"},
      {"CP437", "UTF-8", "\xC3\xA4", "\xC3\xA4"},
      {"CP437", "NOSUCHSET", "\x84", "\xC3\xA4"},  // an unknown CHRS set: the BBS's own
      {"CP866", "", "\x8F", "\xD0\x9F"},
      {"CP437", "", "ascii only", "ascii only"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SelectBbsCharset(c.Bbs));
    EXPECT_EQ(VisibleBytes(BbsToUtf8(c.In, c.Chrs)), VisibleBytes(c.Want)) << "for " << VisibleBytes(c.In) << " under CHRS " << c.Chrs;
  }
}

TEST_F(CharsetTest, SettingNamesAndKludges) {
  struct Case {
    const char* Setting;
    bool Known;
    const char* Chrs;
  };
  const Case cases[] = {{"cp437", true, "CP437 2"},   {"IBM850", true, "CP850 2"}, {"CP866", true, "CP866 2"},
                        {"latin-1", true, "LATIN-1 2"}, {"utf-8", false, ""},       {"", false, ""}};
  for (const Case& c : cases) {
    // Starting from CP437 means that "CP850 2" can only come from the row's own call, not from the
    // row before.
    SelectBbsCharset("CP437");
    EXPECT_EQ(SelectBbsCharset(c.Setting), c.Known) << c.Setting;
    if (c.Known) {
      // Both sides are C strings; EXPECT_EQ would compare their addresses.
      EXPECT_STREQ(BbsCharset().ChrsKludge, c.Chrs) << c.Setting;
    }
  }
}

TEST(Utf8Check, ValidAndInvalidForms) {
  // The refused forms are a cut-off sequence (C3, E4), an overlong slash (C0 AF), the surrogate
  // U+D800 (ED A0 80), a value above U+10FFFF (F5) and a continuation byte without a lead (80).
  const std::pair<std::string, bool> cases[] = {
      {"", true}, {"abc", true}, {"\xC3\xA4", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC3", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF5\x80\x80\x80", false},
      {"\xE4", false}, {"\x80", false},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(IsValidUtf8(in), want) << VisibleBytes(in);
}

}  // namespace
