// The "Date:" text of a message written on the BBS.
#pragma once

#include <string>

// "Tue, 05 Mar 2002 14:30:00 GMT" from "MM-DD-YY" and "HH:II": the weekday
// of the date, and the host's offset from UTC at that local time ("+0100";
// "GMT" when it is 0).
std::string InternetDate(const std::string& DateText, const std::string& TimeText);
