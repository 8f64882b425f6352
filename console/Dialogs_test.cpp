// The yes/no box and the line editor, driven by scripted keys.
#include "console/Dialogs.h"

#include <gtest/gtest.h>

#include "console/ColourScheme.h"
#include "console/Screen.h"
#include "tests/support/KeyScript.h"

namespace {

// Runs the dialogs against a script of keys and checks the returned value, the ending key and the
// text left in the screen buffer. What a dialog shows while open is gone once it returns, so those
// tests copy rows in the BeforeKey hook and compare them afterwards. SetUp gives each test the
// default scheme and a screen of dots, on which the expected borders, attributes and cleared cells
// rely.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Scheme() = ColourScheme{};
    FillScreen(7, '.');
  }
};

// The stray 'x', 'q' and cursor key must be passed over without ending the box, and each default
// is tried with Enter.
TEST_F(DialogTest, YesNoTakesOnlyYAndNAndEnterMeansTheDefault) {
  struct Case {
    std::initializer_list<int> Keys;
    DefaultAnswer Default;
    bool Want;
  } cases[] = {
      {{'x', 'y'}, DefaultAnswer::No, true},
      {{'Y'}, DefaultAnswer::No, true},
      {{'q', 'n'}, DefaultAnswer::Yes, false},
      {{13}, DefaultAnswer::No, false},
      {{13}, DefaultAnswer::Yes, true},
      {{QOR_SCAN(72), 'N'}, DefaultAnswer::Yes, false},
  };
  for (const Case& c : cases) {
    KeyScript keys(c.Keys);
    EXPECT_EQ(YesNo("Really? ", c.Default), c.Want);
    EXPECT_TRUE(keys.Done());
  }
}

TEST_F(DialogTest, YesNoBoxPlaceAndRestore) {
  KeyScript keys{'n'};
  std::string rows[5];
  keys.BeforeKey = [&] {
    // Rows 10 to 14 are the whole height of the box; they must be copied before the answer, since
    // YesNo restores the screen before it returns.
    for (int i = 0; i < 5; ++i) rows[i] = RowText(10 + i);
  };
  const std::string prompt = "Shutdown QorBBS server? (y/N)? \xB0";
  YesNo(prompt, DefaultAnswer::No);
  // X = 38 - 32 / 2 = 22, box to X + 32 + 6 = 60.
  EXPECT_EQ(rows[0].substr(21, 39), "\xD5" + std::string(37, '\xCD') + "\xB8");
  EXPECT_EQ(rows[2].substr(21, 39), "\xB3  " + prompt + "   \xB3");
  // The dots from SetUp are back where the prompt stood, which shows that the saved screen was
  // restored.
  EXPECT_EQ(RowText(12), std::string(80, '.'));
}

struct EditCase {
  const char* Name;
  std::string Start;
  std::initializer_list<int> Keys;
  EditLineOptions Options;
  std::string Want;
  int WantKey;
};

// The field starts at column 5 of row 3, which is why the tests read RowText(3) from offset 4.
EditLineOptions Field(int width, int maxLen) {
  EditLineOptions o;
  o.X = 5;
  o.Y = 3;
  o.FieldWidth = width;
  o.MaxLen = maxLen;
  o.Allowed = PrintableCharacters();
  return o;
}

TEST_F(DialogTest, LineEditorKeys) {
  EditLineOptions upper = Field(10, 10);
  upper.Upper = true;
  EditLineOptions digits = Field(10, 10);
  digits.Allowed = "0123456789";
  EditLineOptions keepOnEscape = Field(10, 10);
  keepOnEscape.RestoreOnEscape = false;
  // Each row gives the starting text, the keys, and the text and key expected. In "left and
  // delete" the cursor goes from 3 to 1, and Del takes out the 'b'.
  const EditCase cases[] = {
      {"typing appends", "ab", {'c', 'd', 13}, Field(10, 10), "abcd", 13},
      {"backspace", "abc", {8, 8, 'x', 13}, Field(10, 10), "ax", 13},
      {"home inserts at the front", "bc", {QOR_SCAN(71), 'a', 13}, Field(10, 10), "abc", 13},
      {"left and delete", "abc", {QOR_SCAN(75), QOR_SCAN(75), QOR_SCAN(83), 13}, Field(10, 10), "ac", 13},
      {"insert toggles overwrite", "abc", {QOR_SCAN(71), QOR_SCAN(82), 'X', 'Y', 13}, Field(10, 10), "XYc", 13},
      {"ctrl-y empties", "abc", {25, 'z', 13}, Field(10, 10), "z", 13},
      {"ctrl-p takes the next key as it is", "", {16, 1, 13}, Field(10, 10), "\x01", 13},
      {"max length holds", "", {'1', '2', '3', '4', 13}, Field(10, 3), "123", 13},
      {"escape restores", "old", {'x', 27}, Field(10, 10), "old", 27},
      {"escape keeps when asked", "old", {'x', 27}, keepOnEscape, "oldx", 27},
      {"capitals", "", {'a', 'b', 13}, upper, "AB", 13},
      {"digits only", "", {'a', '1', ' ', '2', 13}, digits, "12", 13},
  };
  for (const EditCase& c : cases) {
    KeyScript keys(c.Keys);
    std::string value = c.Start;
    EXPECT_EQ(EditLine(value, c.Options), c.WantKey) << c.Name;
    EXPECT_EQ(value, c.Want) << c.Name;
    // EditLine reads nothing after the terminator, so that key is still the last one ReadKey
    // returned.
    EXPECT_EQ(PreviousKey(), c.WantKey) << c.Name;
    // Spaces prove the clearing, because untouched cells would still hold the dots.
    EXPECT_EQ(RowText(3).substr(4, size_t(c.Options.FieldWidth)), std::string(size_t(c.Options.FieldWidth), ' '))
        << c.Name << ": the field is cleared at the end";
  }
}

TEST_F(DialogTest, LineEditorShowsMaskedControlAndScrolledText) {
  EditLineOptions masked = Field(6, 20);
  masked.Masked = true;
  std::string shown;
  uint8_t controlAttr = 0;
  {
    KeyScript keys{'s', 'e', 'c', 13};
    // Each call overwrites shown, so what remains is the field as it stood before Enter, the last
    // key, cleared it.
    keys.BeforeKey = [&] { shown = RowText(3).substr(4, 6); };
    std::string v;
    EditLine(v, masked);
  }
  EXPECT_EQ(shown, "\x07\x07\x07\xB0\xB0\xB0");  // one character 7 per typed one
  {
    KeyScript keys{16, 2, 13};
    keys.BeforeKey = [&] {
      shown = RowText(3).substr(4, 6);
      // The 'a' is in column 5, so the control character is in column 6.
      controlAttr = CellAt(6, 3).Attr;
    };
    std::string v = "a";
    EditLine(v, Field(6, 20));
  }
  EXPECT_EQ(shown, "aB\xB0\xB0\xB0\xB0");  // Ctrl-B shown as "B"
  EXPECT_EQ(controlAttr, 47);
  {
    KeyScript keys{13};
    keys.BeforeKey = [&] { shown = RowText(3).substr(4, 6); };
    // Ten characters fit the limit of 20 but not the 6 cells, so the first drawing already has to
    // scroll.
    std::string v = "abcdefghij";
    EditLine(v, Field(6, 20));
  }
  EXPECT_EQ(shown, "fghij\xB0");  // scrolled so the cursor at the end is in view
}

}  // namespace
