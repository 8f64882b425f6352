// Small text conversions of the JAM format: address subfields, kludge texts
// and the date fields of a message header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/NetAddress.h"

// zone:net/node, and .point only when the point is not 0.
std::string JamAddressText(const NetAddress& addr);
// Reads a (possibly partial) address over addr: "zone:" "net/" "node." and a
// trailing number, as people and other programs write it; characters that
// are no part of an address are ignored.
void JamParseAddress(std::string_view text, NetAddress& addr);
// Leading colons removed, then blanks trimmed at both ends.
std::string CleanKludgeText(const std::string& text);

// Seconds since 1970 of "MM-DD-YY" and "HH:II" (seconds 0).
uint32_t JamDateWritten(const std::string& dateText, const std::string& timeText);
// "MM-DD-YY" and "HH:II" of a header's seconds since 1970.
void JamDateTexts(uint32_t seconds, std::string& dateText, std::string& timeText);
