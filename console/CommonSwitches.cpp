// The common console switches.
#include "console/CommonSwitches.h"

#include <cctype>

#include "console/ColourScheme.h"
#include "console/Terminal.h"

namespace {

bool Has(const std::string& line, const char* word) { return line.find(word) != std::string::npos; }

// Sets only attributes and the help column; the box style, fill characters and MenuItemAttr keep
// what earlier steps gave them.
void ApplyMonochrome(ColourScheme& s) {
  s.NormalAttr = 15;
  s.FrameAttr = 7;
  s.TitleAttr = 112;
  s.ShadowAttr = 0;
  s.BarAttr = 112;
  s.HelpAttr = 7;
  s.HelpColumn = 1;
  s.RuleAttr = 7;
  s.PromptAttr = 112;
  s.FieldAttr = 112;
  s.ControlCharAttr = 112;
}

}  // namespace

void ParseCommonSwitches(const std::vector<std::string>& Parameters) {
  ParseCommonSwitches(Parameters, TerminalIsMonochrome());
}

void ParseCommonSwitches(const std::vector<std::string>& Parameters, bool MonochromeDisplay) {
  std::string line;
  for (const std::string& p : Parameters) {
    // The space keeps a switch from being matched across the end of one parameter and the start of
    // the next.
    if (!line.empty()) line += ' ';
    for (char c : p) line += char(std::toupper(static_cast<unsigned char>(c)));
  }
  ColourScheme& s = Scheme();
  // "/DEBUGLOG" is accepted and does nothing here.
  if (Has(line, "/ND")) s.BoxStyle = 1;
  if (Has(line, "/SIMPLE") || Has(line, "-SIMPLE")) {
    s.BoxStyle = 6;
    s.FillChar = ' ';
    s.FillAttr = 16;
    s.InputFillChar = ' ';
    s.UpperRuleChar = '=';
    s.LowerRuleChar = '-';
    s.MoreUpChar = '^';
    s.MoreDownChar = 'v';
  }
  // "/PB" does not contain "/B", so it does not bring on monochrome by itself.
  if (MonochromeDisplay || Has(line, "/B") || Has(line, "-B")) ApplyMonochrome(s);
  // Replaces only some of the monochrome values: with /B as well, NormalAttr ends at 31 while
  // TitleAttr stays 112.
  if (Has(line, "/PB")) {
    s.BoxStyle = 2;
    s.NormalAttr = 31;
    s.MenuItemAttr = 27;
    s.FrameAttr = 31;
    s.BarAttr = 112;
    s.FillChar = 176;
    s.FillAttr = 112;
  }
  if (Has(line, "/QB")) {
    s.BoxStyle = 3;
    s.NormalAttr = 15;
    s.MenuItemAttr = 15;
    s.FrameAttr = 4;
    s.BarAttr = 79;
    s.FillChar = 177;
    s.FillAttr = 6;
  }
  // Assigned either way, unlike the values above, which keep their former setting when their
  // switch is absent.
  s.RawKeyboard = !(Has(line, "/NORAW") || Has(line, "-NORAW"));
}
