// Date and time conversions: the message-base texts "MM-DD-YY" and "HH:II",
// the packed DOS date and time, seconds since 1970 and the Internet "Date:"
// text, plus mask formatting and the "TZ" offset. The only state is the
// cached time-zone offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct DateTime {
  int32_t Year = 0;   // four digits
  int32_t Month = 0;  // 1 to 12
  int32_t Day = 0;    // 1 to 31
  int32_t Hour = 0;   // 0 to 23
  int32_t Min = 0;
  int32_t Sec = 0;

  bool operator==(const DateTime&) const = default;
};

// Whether NowText adds seconds and hundredths after "HH:II".
enum class WithSeconds : bool { No, Yes };
enum class WithHundredths : bool { No, Yes };

// Mask tokens DD MM YYYY YY HH II SS NNN, each replaced at its first occurrence.
std::string FormatDate(const DateTime& Date, std::string_view Mask);
// Formats a "MM-DD-YY" text (time fields 0) with a mask.
std::string FormatDateText(std::string_view DateText, std::string_view Mask);

// Local time to seconds since 1970 UTC (the "TZ" offset is taken off).
int32_t DateToUnix(int32_t Sec, int32_t Min, int32_t Hour, int32_t Day, int32_t Month,
                   int32_t Year);
// The exact inverse of DateToUnix.
void UnixToDate(int32_t Unix, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour,
                int32_t& Min, int32_t& Sec);

// Packed DOS stamp: date in the high 16 bits, time in the low 16 bits.
int32_t PackedToUnix(uint32_t Packed);
uint32_t UnixToPacked(int32_t Unix);
// Both pass through the packed form: even seconds, years 1980 to 2107.
int32_t DateTimeToUnix(const DateTime& Date);
DateTime UnixToDateTime(int32_t Unix);

uint32_t CurrentPacked();
int32_t CurrentUnix();
std::string TodayText();  // "MM-DD-YY"
// "HH:II", then ":SS" and ".hh" on request.
std::string NowText(WithSeconds Seconds, WithHundredths Hundredths);
std::string PackedDateText(uint32_t Packed);  // "MM-DD-YY"; "01-01-80" for 0
std::string PackedTimeText(uint32_t Packed);  // "HH:II:SS"; "00:00:00" for 0

std::string DayName();                    // today's weekday
std::string MonthName(int32_t Month);     // "January" ... or "Unknown"
int32_t MonthNumber(std::string_view Text);  // "JAN".."DEC" (any case), else 0

// Internet "Date:" value to "MM-DD-YY" and "HH:II:SS", each cut to the
// caller's maximum length. Never fails: what does not parse counts as 0.
void ParseInternetDate(std::string_view Text, std::string& DateText, size_t DateMax,
                       std::string& TimeText, size_t TimeMax);

// Whole hours from the "TZ" table; read once, then cached.
int32_t TimeZoneOffset();
// Forgets the cached offset so that the next call reads "TZ" again (tests).
void ResetTimeZoneOffset();

bool IsLeapYear(int32_t Year);
std::string LeadingZero(int32_t Number);  // at least 2 digits
std::string StampDate();                  // "MM-DD-YYYY"
std::string StampTime();                  // "HH:II:SS"
// Text cut to Length, or prefixed with Fill up to Length.
std::string PadLeft(std::string_view Text, size_t Length, char Fill);
