// Squish header dates: the stored stamps and the FTS-0001 date text.
#include "msgbase/squish/SquishDates.h"

#include <cstdio>

#include "runtime/Dates.h"

namespace {

// Two digits at text[at], text[at+1]; 0 for anything else.
int32_t TwoDigits(const std::string& text, size_t at) {
  // Short or empty texts thus give 0 for the parts they lack, without reading past the end.
  if (text.size() < at + 2) return 0;
  char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

// Fields are taken by position; the separators are not checked. The years run from 1980 ("80") to
// 2079 ("79"), so the year less 1980 is at most 99 and fits the stamp's 7 bits.
DateTime TextsToDateTime(const std::string& dateText, const std::string& timeText) {
  DateTime d;
  int32_t yy = TwoDigits(dateText, 6);
  d.Year = yy < 80 ? 2000 + yy : 1900 + yy;
  d.Month = TwoDigits(dateText, 0);
  d.Day = TwoDigits(dateText, 3);
  d.Hour = TwoDigits(timeText, 0);
  d.Min = TwoDigits(timeText, 3);
  return d;
}

}  // namespace

uint32_t SwapStampHalves(uint32_t stamp) { return (stamp << 16) | (stamp >> 16); }

uint32_t SquishStamp(const std::string& dateText, const std::string& timeText) {
  DateTime d = TextsToDateTime(dateText, timeText);
  // "03-15-24" gives 44 << 9 | 3 << 5 | 15 = 0x586F and "14:30" gives 14 << 11 | 30 << 5 = 0x73C0;
  // swapped, the stamp is 0x73C0586F. The low five time bits, for seconds, stay 0.
  uint32_t date = (uint32_t(d.Year - 1980) & 0x7F) << 9 | (uint32_t(d.Month) & 0x0F) << 5 | (uint32_t(d.Day) & 0x1F);
  uint32_t time = (uint32_t(d.Hour) & 0x1F) << 11 | (uint32_t(d.Min) & 0x3F) << 5;
  return SwapStampHalves(date << 16 | time);
}

void SquishDateTexts(uint32_t stored, std::string& dateText, std::string& timeText) {
  // The halves are already swapped in a stored stamp, so the date is the low one. A stamp of 0
  // gives "00-00-80" and "00:00".
  uint32_t date = stored & 0xFFFF, time = stored >> 16;
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u-%02u", (date >> 5) & 0x0F, date & 0x1F, (1980 + (date >> 9)) % 100);
  dateText = text;
  std::snprintf(text, sizeof text, "%02u:%02u", (time >> 11) & 0x1F, (time >> 5) & 0x3F);
  timeText = text;
}

std::string SquishFtscDate(const std::string& dateText, const std::string& timeText) {
  DateTime d = TextsToDateTime(dateText, timeText);
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:00", d.Hour % 100, d.Min % 100);
  return FormatDate(d, "DD NNN YY  ") + clock;
}
