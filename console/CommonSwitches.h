// The switches qorserv and qormon share: box style, colours, fill
// characters and the keyboard mode. Read once, before anything is drawn.
// Each is recognised in any letter case and anywhere in the command line,
// also inside a longer word.
#pragma once

#include <string>
#include <vector>

// Applies the switches to the colour scheme, in the fixed order /ND,
// /SIMPLE, monochrome (/B, or a display without colours), /PB, /QB and last
// the keyboard mode (/NORAW), so later steps win.
void ParseCommonSwitches(const std::vector<std::string>& Parameters);
// The same with the display's colour ability given (tests).
void ParseCommonSwitches(const std::vector<std::string>& Parameters, bool MonochromeDisplay);
