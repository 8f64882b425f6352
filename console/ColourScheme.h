// The process-wide colour scheme and box styles of the console: set once at
// start-up (defaults, then the common switches) and read by every drawing
// operation. Attributes are background * 16 + foreground.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint8_t MakeAttr(int Fore, int Back) { return uint8_t(Back * 16 + Fore); }

struct ColourScheme {
  uint8_t NormalAttr = 3;         // text in windows, list lines, cleared input fields
  uint8_t MenuItemAttr = 7;       // items of a pull-down menu
  uint8_t FrameAttr = 11;         // box frames, list "more" markers and search text
  uint8_t TitleAttr = 30;         // box titles
  uint8_t ShadowAttr = 8;         // window shadows
  uint8_t BarAttr = 113;          // highlighted line of a list or menu
  uint8_t HelpAttr = 7;           // the help line
  int HelpColumn = 1;             // first column of the help line
  int HelpRow = 25;               // row of the help line
  uint8_t RuleAttr = 1;           // the rules of the frames
  uint8_t PromptAttr = 112;       // yes/no boxes
  int BoxStyle = 4;               // 1..6, see BoxChars
  uint8_t FieldAttr = 33;         // password input field
  uint8_t ControlCharAttr = 47;   // control characters shown in input fields
  uint8_t FillChar = 177;         // fills the screen behind windows
  uint8_t InputFillChar = 176;    // empty cells of an input field
  uint8_t FillAttr = 7;           // attribute of FillChar
  uint8_t UpperRuleChar = 205;
  uint8_t LowerRuleChar = 196;
  uint8_t MoreUpChar = 24;        // list "more" markers
  uint8_t MoreDownChar = 25;
  bool AutoShow = true;           // show the buffer at the end of every drawing operation
  bool RawKeyboard = true;        // control keys reach the program as keys
};

ColourScheme& Scheme();

// The ten characters of a box style: top-left, horizontal, top-right,
// vertical, title-left joint, bottom-right, bottom-left, title-right joint,
// right vertical, bottom horizontal.
using BoxChars = std::array<uint8_t, 10>;
// Style 1..6; anything else gives style 1.
const BoxChars& BoxStyleChars(int Style);
