// The date fields of a Squish message header: packed DOS stamps with their
// two 16-bit halves swapped (date half first), and the FTS-0001 date text.
#pragma once

#include <cstdint>
#include <string>

// Swaps the halves of a packed stamp (date high, time low) into the stored
// form (date low, time high), and back.
uint32_t SwapStampHalves(uint32_t stamp);
// The stored stamp of "MM-DD-YY" (years below 80 are 20xx) and "HH:II".
uint32_t SquishStamp(const std::string& dateText, const std::string& timeText);
// "MM-DD-YY" and "HH:II" of a stored stamp.
void SquishDateTexts(uint32_t stored, std::string& dateText, std::string& timeText);
// "DD NNN YY  HH:II:00" of the date and time texts.
std::string SquishFtscDate(const std::string& dateText, const std::string& timeText);
