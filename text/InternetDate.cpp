/*
 * Reads the numbers from both texts, lets mktime work out the weekday and UTC offset in the host's
 * time zone, and joins them with the date and time as given.
 */
#include "text/InternetDate.h"

#include <cstdio>
#include <ctime>

#include "runtime/Dates.h"

namespace {

// Takes at most two characters and skips non-digits; a position past the end gives 0.
int Field(std::string_view text, size_t pos) {
  int v = 0;
  for (size_t i = pos; i < pos + 2 && i < text.size(); ++i)
    if (text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

std::string InternetDate(const std::string& DateText, const std::string& TimeText) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  int month = Field(DateText, 0), day = Field(DateText, 3), year = Field(DateText, 6);
  // Two-digit years turn at 80: 79 is 2079, 80 is 1980.
  year += year < 80 ? 2000 : 1900;
  int hour = Field(TimeText, 0), minute = Field(TimeText, 3);

  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // A negative value makes mktime decide whether summer time applies.
  local.tm_isdst = -1;
  std::time_t t = std::mktime(&local);  // fills in the weekday and the offset
  long offset = t == std::time_t(-1) ? 0 : local.tm_gmtoff;
  int weekday = t == std::time_t(-1) ? 0 : local.tm_wday;

  std::string zone = "GMT";
  if (offset != 0) {
    // An offset of -18000 seconds gives 300 minutes, so "-0500".
    int minutes = int(((offset < 0 ? -offset : offset) / 60) % (100 * 60));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    zone = buf;
  }
  return std::string(kDays[weekday]) + ", " + FormatDateText(DateText, "DD NNN YYYY") + " " + TimeText +
         ":00 " + zone;
}

