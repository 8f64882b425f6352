// The date fields of a JAM header: seconds since 1970 of the BBS's date and
// time texts, and back.
#include "msgbase/jam/JamText.h"
#include "runtime/Dates.h"

namespace {
// Two digits at text[at], at[at+1]; 0 for anything else.
int32_t TwoDigits(const std::string& text, size_t at) {
  if (text.size() < at + 2) return 0;
  char a = text[at], b = text[at + 1];
  int32_t value = 0;
  if (a >= '0' && a <= '9') value = a - '0';
  if (b >= '0' && b <= '9') value = value * 10 + (b - '0');
  return value;
}
}  // namespace

uint32_t JamDateWritten(const std::string& dateText, const std::string& timeText) {
  int32_t yy = TwoDigits(dateText, 6);
  int32_t year = yy < 80 ? 2000 + yy : 1900 + yy;
  int32_t month = TwoDigits(dateText, 0);
  int32_t day = TwoDigits(dateText, 3);
  int32_t hour = TwoDigits(timeText, 0);
  int32_t minute = TwoDigits(timeText, 3);
  return uint32_t(DateToUnix(0, minute, hour, day, month, year));
}

void JamDateTexts(uint32_t seconds, std::string& dateText, std::string& timeText) {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  UnixToDate(int32_t(seconds), year, month, day, hour, minute, second);
  // Each field is 0 to 99 here: two digits, a leading zero kept.
  auto two = [](int32_t v, char* at) {
    at[0] = char('0' + v / 10);
    at[1] = char('0' + v % 10);
  };
  char date[8] = {0, 0, '-', 0, 0, '-', 0, 0}, time[5] = {0, 0, ':', 0, 0};
  two(month % 100, date), two(day % 100, date + 3), two(((year % 100) + 100) % 100, date + 6);
  two(hour % 100, time), two(minute % 100, time + 3);
  dateText.assign(date, sizeof date);
  timeText.assign(time, sizeof time);
}
