// The common switches: one table of command lines and the scheme they give.
#include "console/CommonSwitches.h"

#include <gtest/gtest.h>

#include "console/ColourScheme.h"

namespace {

// The rows of the table fill these members by position, so a change of order or a new member in
// between must be made in every row too.
struct Want {
  int BoxStyle;
  int NormalAttr, MenuItemAttr, FrameAttr, BarAttr, TitleAttr;
  int FillChar, FillAttr;
  bool Raw;
};

// The display's colour ability is passed in with each row, so the results do not depend on the
// terminal the tests run in.
TEST(CommonSwitches, SchemeFromCommandLine) {
  struct Case {
    std::vector<std::string> Args;
    bool MonoDisplay;
    Want W;
  } cases[] = {
      {{}, false, {4, 3, 7, 11, 113, 30, 177, 7, true}},
      {{"/ND"}, false, {1, 3, 7, 11, 113, 30, 177, 7, true}},
      {{"/SIMPLE", "/ND"}, false, {6, 3, 7, 11, 113, 30, ' ', 16, true}},  // /SIMPLE comes after /ND
      {{"-simple"}, false, {6, 3, 7, 11, 113, 30, ' ', 16, true}},
      {{"/b"}, false, {4, 15, 7, 7, 112, 112, 177, 7, true}},              // small letters work
      {{"-B"}, false, {4, 15, 7, 7, 112, 112, 177, 7, true}},
      {{}, true, {4, 15, 7, 7, 112, 112, 177, 7, true}},                   // monochrome display
      {{"/PB"}, false, {2, 31, 27, 31, 112, 30, 176, 112, true}},
      {{"/QB", "/PB"}, false, {3, 15, 15, 4, 79, 30, 177, 6, true}},       // /QB last wins
      {{"/PB", "/B"}, false, {2, 31, 27, 31, 112, 112, 176, 112, true}},   // PB colours over mono
      {{"/NORAW"}, false, {4, 3, 7, 11, 113, 30, 177, 7, false}},
      {{"-noraw", "/DEBUGLOG"}, false, {4, 3, 7, 11, 113, 30, 177, 7, false}},
      {{"X/NDX"}, false, {1, 3, 7, 11, 113, 30, 177, 7, true}},            // inside a longer word
  };
  for (const Case& c : cases) {
    // A switch changes only its own fields, so without this reset a row would inherit the colours
    // of the one before.
    Scheme() = ColourScheme{};
    ParseCommonSwitches(c.Args, c.MonoDisplay);
    const ColourScheme& s = Scheme();
    // Only the first argument labels a failure, so the two rows that begin with "/PB" share a
    // label.
    std::string name = c.Args.empty() ? "(none)" : c.Args[0];
    EXPECT_EQ(s.BoxStyle, c.W.BoxStyle) << name;
    EXPECT_EQ(s.NormalAttr, c.W.NormalAttr) << name;
    EXPECT_EQ(s.MenuItemAttr, c.W.MenuItemAttr) << name;
    EXPECT_EQ(s.FrameAttr, c.W.FrameAttr) << name;
    EXPECT_EQ(s.BarAttr, c.W.BarAttr) << name;
    EXPECT_EQ(s.TitleAttr, c.W.TitleAttr) << name;
    EXPECT_EQ(s.FillChar, c.W.FillChar) << name;
    EXPECT_EQ(s.FillAttr, c.W.FillAttr) << name;
    EXPECT_EQ(s.RawKeyboard, c.W.Raw) << name;
  }
  // The scheme is process-wide, so the defaults are put back for the tests that follow.
  Scheme() = ColourScheme{};
}

TEST(CommonSwitches, SimpleAndMonochromeDetails) {
  Scheme() = ColourScheme{};
  ParseCommonSwitches({"/simple"}, false);
  // A reference to the shared scheme, so after the reset and second parse below it shows the new
  // values.
  const ColourScheme& s = Scheme();
  EXPECT_EQ(s.InputFillChar, ' ');
  EXPECT_EQ(s.UpperRuleChar, '=');
  EXPECT_EQ(s.LowerRuleChar, '-');
  EXPECT_EQ(s.MoreUpChar, '^');
  EXPECT_EQ(s.MoreDownChar, 'v');
  Scheme() = ColourScheme{};
  // ShadowAttr goes from its default 8 to 0 and FieldAttr from 33 to 112, while HelpAttr is 7 both
  // before and after.
  ParseCommonSwitches({"/B"}, false);
  EXPECT_EQ(s.ShadowAttr, 0);
  EXPECT_EQ(s.HelpAttr, 7);
  EXPECT_EQ(s.RuleAttr, 7);
  EXPECT_EQ(s.PromptAttr, 112);
  EXPECT_EQ(s.FieldAttr, 112);
  EXPECT_EQ(s.ControlCharAttr, 112);
  Scheme() = ColourScheme{};
}

}  // namespace
