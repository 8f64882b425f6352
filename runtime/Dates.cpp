// Date and time conversions. Everything works on the BBS's local wall time;
// the "TZ" table decides how far that lies from UTC in seconds since 1970.
#include "runtime/Dates.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/Environment.h"

namespace {

constexpr int32_t kOffsetNotRead = 9999;
std::atomic<int32_t> CachedOffset{kOffsetNotRead};

constexpr int64_t kDay = 86400;

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr std::array<const char*, 7> kDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

struct ZoneEntry {
  const char* Name;
  int32_t Hours;
};

// Daylight-saving entries lie one hour further west than their standard ones;
// stored dates depend on these values, so they stay as they are.
constexpr ZoneEntry kZones[] = {
    {"EST05", -5},  {"EST05EDT", -6}, {"CST06", -6}, {"CST06CDT", -7},
    {"MST07", -7},  {"MST07MDT", -8}, {"PST08", -8}, {"PST08PDT", -9},
    {"YST09", -9},  {"AST10", -10},   {"BST11", -11}, {"CET-1", 1},
    {"CET-01", 1},  {"EST-10", 10},   {"WST-8", 8},   {"WST-08", 8},
};

int32_t MonthLength(int32_t month, int32_t year) {
  static constexpr int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kLengths[month - 1];
}

int64_t YearLength(int32_t year) { return IsLeapYear(year) ? 366 * kDay : 365 * kDay; }

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

std::string ZeroPadded(int64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
  return buf;
}

std::string SpacePadded(int64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", width, static_cast<long long>(value));
  return buf;
}

// Overwrites mask characters from pos with value, as many as value has.
void Overwrite(std::string& mask, size_t pos, const std::string& value) {
  mask.replace(pos, std::min(value.size(), mask.size() - pos), value);
}

void ReplaceFirst(std::string& mask, std::string_view token, const std::string& value) {
  size_t pos = mask.find(token);
  if (pos != std::string::npos) Overwrite(mask, pos, value);
}

int32_t ExpandYear(int32_t year) {
  if (year >= 0 && year < 100) return year < 80 ? 2000 + year : 1900 + year;
  return year;
}

// An unsigned decimal number, or 0 when the text is anything else (empty,
// signed, mixed with letters, or too long to be a real date field).
int32_t ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Splits text into words at blanks, tabs, semicolons and the extra separators.
std::array<std::string_view, 9> SplitWords(std::string_view text, std::string_view extra) {
  std::array<std::string_view, 9> words{};
  auto isSep = [&](char c) {
    // CR and LF count as blanks too: a folded header may still carry them.
    return c == ' ' || c == '\t' || c == ';' || c == '\r' || c == '\n' ||
           extra.find(c) != std::string_view::npos;
  };
  size_t i = 0, n = 0;
  while (i < text.size() && n < words.size()) {
    while (i < text.size() && isSep(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isSep(text[i])) ++i;
    if (i > start) words[n++] = text.substr(start, i - start);
  }
  return words;
}

// Word number n (from 1) of an array from SplitWords.
std::string_view Word(const std::array<std::string_view, 9>& words, size_t n) {
  return n >= 1 && n <= words.size() ? words[n - 1] : std::string_view{};
}

// A time field outside its range is not a time field (for example the digits
// of a "-0500" zone where the seconds are missing); it counts as 0.
int32_t InRange(int32_t v, int32_t max) { return v <= max ? v : 0; }

void LocalNow(std::tm& tm, long& hundredths) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  hundredths = ts.tv_nsec / 10000000;
}

DateTime LocalDateTime() {
  std::tm tm{};
  long hundredths = 0;
  LocalNow(tm, hundredths);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec};
}

uint32_t PackDateTime(DateTime d) {
  // Years outside 1980..2107 have no packed form; they are held at its ends
  // rather than wrapping into the neighbouring bit fields.
  if (d.Year < 1980) d = DateTime{1980, 1, 1, 0, 0, 0};
  if (d.Year > 2107) d = DateTime{2107, 12, 31, 23, 59, 59};
  return (static_cast<uint32_t>(d.Year - 1980) << 25) |
         (static_cast<uint32_t>(d.Month & 0x0F) << 21) |
         (static_cast<uint32_t>(d.Day & 0x1F) << 16) |
         (static_cast<uint32_t>(d.Hour & 0x1F) << 11) |
         (static_cast<uint32_t>(d.Min & 0x3F) << 5) | (static_cast<uint32_t>(d.Sec / 2) & 0x1F);
}

DateTime UnpackDateTime(uint32_t p) {
  return DateTime{static_cast<int32_t>((p >> 25) & 0x7F) + 1980,
                  static_cast<int32_t>((p >> 21) & 0x0F),
                  static_cast<int32_t>((p >> 16) & 0x1F),
                  static_cast<int32_t>((p >> 11) & 0x1F),
                  static_cast<int32_t>((p >> 5) & 0x3F),
                  static_cast<int32_t>(p & 0x1F) * 2};
}

}  // namespace

bool IsLeapYear(int32_t Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

std::string LeadingZero(int32_t Number) { return ZeroPadded(Number, 2); }

std::string PadLeft(std::string_view Text, size_t Length, char Fill) {
  if (Text.size() >= Length) return std::string(Text.substr(0, Length));
  return std::string(Length - Text.size(), Fill) + std::string(Text);
}

std::string MonthName(int32_t Month) {
  if (Month < 1 || Month > 12) return "Unknown";
  return kMonthNames[Month - 1];
}

int32_t MonthNumber(std::string_view Text) {
  static constexpr const char* kAbbrev[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (Text.size() < 3) return 0;
  char up[3];
  for (int i = 0; i < 3; ++i) up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(Text[i])));
  for (int m = 0; m < 12; ++m)
    if (std::string_view(up, 3) == kAbbrev[m]) return m + 1;
  return 0;
}

int32_t TimeZoneOffset() {
  int32_t cached = CachedOffset.load(std::memory_order_relaxed);
  if (cached != kOffsetNotRead) return cached;
  std::string tz = GetEnvironment("TZ");
  for (char& c : tz) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int32_t offset = 0;
  for (const ZoneEntry& z : kZones)
    if (tz == z.Name) offset = z.Hours;
  CachedOffset.store(offset, std::memory_order_relaxed);
  return offset;
}

void ResetTimeZoneOffset() { CachedOffset.store(kOffsetNotRead, std::memory_order_relaxed); }

std::string FormatDate(const DateTime& Date, std::string_view Mask) {
  std::string s(Mask);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ReplaceFirst(s, "DD", ZeroPadded(Date.Day, 2));
  if (size_t pos = s.find("YYYY"); pos != std::string::npos) {
    Overwrite(s, pos, ZeroPadded(Date.Year, 4));
  } else {
    int32_t yy = Date.Year % 100;
    ReplaceFirst(s, "YY", ZeroPadded(yy < 0 ? -yy : yy, 2));
  }
  ReplaceFirst(s, "MM", ZeroPadded(Date.Month, 2));
  ReplaceFirst(s, "HH", SpacePadded(Date.Hour, 2));
  ReplaceFirst(s, "SS", ZeroPadded(Date.Sec, 2));
  ReplaceFirst(s, "II", ZeroPadded(Date.Min, 2));
  ReplaceFirst(s, "NNN", MonthName(Date.Month).substr(0, 3));
  return s;
}

std::string FormatDateText(std::string_view DateText, std::string_view Mask) {
  auto field = [&](size_t pos) {
    if (pos >= DateText.size()) return 0;
    std::string_view f = DateText.substr(pos, 2);
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);  // " 7-12-01"
    return ParseNumber(f);
  };
  DateTime d;
  d.Month = field(0);
  d.Day = field(3);
  d.Year = ExpandYear(field(6));
  return FormatDate(d, Mask);
}

int32_t DateToUnix(int32_t Sec, int32_t Min, int32_t Hour, int32_t Day, int32_t Month,
                   int32_t Year) {
  // Sums run in 64 bits so that far-off dates are held at the ends of the
  // 32-bit range instead of overflowing.
  int64_t t = int64_t{Sec} + 60 * int64_t{Min} + 3600 * int64_t{Hour} -
              3600 * int64_t{TimeZoneOffset()};
  if (Day > 1) t += (int64_t{Day} - 1) * kDay;
  int32_t months = std::min(Month, 12);
  for (int32_t m = 1; m < months; ++m) t += MonthLength(m, Year) * kDay;
  for (int32_t y = 1970; y < Year && y < 2200; ++y) t += YearLength(y);
  return ClampToInt32(t);
}

void UnixToDate(int32_t Unix, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour,
                int32_t& Min, int32_t& Sec) {
  const int64_t t = int64_t{Unix} + 3600 * int64_t{TimeZoneOffset()};
  // Whole days and the second of the day, both rounded down, so instants
  // before 1970 land on a real calendar date too; then the civil date of
  // the day count (proleptic Gregorian, eras of 400 years).
  int64_t days = t / kDay, second = t % kDay;
  if (second < 0) second += kDay, --days;
  days += 719468;  // from 1970-03-01 back to 0000-03-01
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;  // months from March
  const int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
  Year = int32_t(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  Month = int32_t(month);
  Day = int32_t(dayOfYear - (153 * shifted + 2) / 5 + 1);
  Hour = static_cast<int32_t>(second / 3600);
  Min = static_cast<int32_t>(second % 3600 / 60);
  Sec = static_cast<int32_t>(second % 60);
}

int32_t PackedToUnix(uint32_t Packed) {
  DateTime d = UnpackDateTime(Packed);
  return DateToUnix(d.Sec, d.Min, d.Hour, d.Day, d.Month, d.Year);
}

uint32_t UnixToPacked(int32_t Unix) {
  DateTime d;
  UnixToDate(Unix, d.Year, d.Month, d.Day, d.Hour, d.Min, d.Sec);
  return PackDateTime(d);
}

int32_t DateTimeToUnix(const DateTime& Date) { return PackedToUnix(PackDateTime(Date)); }

DateTime UnixToDateTime(int32_t Unix) { return UnpackDateTime(UnixToPacked(Unix)); }

uint32_t CurrentPacked() { return PackDateTime(LocalDateTime()); }

int32_t CurrentUnix() {
  DateTime d = LocalDateTime();
  return DateToUnix(d.Sec, d.Min, d.Hour, d.Day, d.Month, d.Year);
}

std::string TodayText() {
  DateTime d = LocalDateTime();
  return LeadingZero(d.Month) + "-" + LeadingZero(d.Day) + "-" + LeadingZero(d.Year % 100);
}

std::string NowText(WithSeconds Seconds, WithHundredths Hundredths) {
  std::tm tm{};
  long hundredths = 0;
  LocalNow(tm, hundredths);
  std::string s = LeadingZero(tm.tm_hour) + ":" + LeadingZero(tm.tm_min);
  // Appended piece by piece: a temporary "x" + string trips a false
  // overlap warning of GCC 12 at -O3.
  if (Seconds == WithSeconds::Yes) {
    s += ':';
    s += LeadingZero(tm.tm_sec);
  }
  if (Hundredths == WithHundredths::Yes) {
    s += '.';
    s += LeadingZero(static_cast<int32_t>(hundredths));
  }
  return s;
}

std::string PackedDateText(uint32_t Packed) {
  DateTime d = UnpackDateTime(Packed);
  if (Packed == 0) d.Month = d.Day = 1;
  return LeadingZero(d.Month) + "-" + LeadingZero(d.Day) + "-" + LeadingZero(d.Year % 100);
}

std::string PackedTimeText(uint32_t Packed) {
  DateTime d = UnpackDateTime(Packed);
  return LeadingZero(d.Hour) + ":" + LeadingZero(d.Min) + ":" + LeadingZero(d.Sec);
}

std::string DayName() {
  std::tm tm{};
  long hundredths = 0;
  LocalNow(tm, hundredths);
  return kDayNames[static_cast<size_t>(tm.tm_wday) % 7];
}

std::string StampDate() {
  DateTime d = LocalDateTime();
  return LeadingZero(d.Month) + "-" + LeadingZero(d.Day) + "-" + ZeroPadded(d.Year, 4);
}

std::string StampTime() { return NowText(WithSeconds::Yes, WithHundredths::No); }

void ParseInternetDate(std::string_view Text, std::string& DateText, size_t DateMax,
                       std::string& TimeText, size_t TimeMax) {
  int32_t day = 0, month = 0, year = 0, hour = 0, min = 0, sec = 0;
  if (Text.find(',') != std::string_view::npos) {
    // "Tue, 1 Dec 2026 10:11:12 +0100"
    auto w = SplitWords(Text, ",-");
    day = ParseNumber(Word(w, 2));
    month = MonthNumber(Word(w, 3));
    year = ParseNumber(Word(w, 4));
    auto t = SplitWords(Text, ",-:");
    hour = ParseNumber(Word(t, 5));
    min = ParseNumber(Word(t, 6));
    sec = ParseNumber(Word(t, 7));
  } else {
    auto w = SplitWords(Text, "");
    auto t = SplitWords(Text, ":");
    hour = ParseNumber(Word(t, 4));
    min = ParseNumber(Word(t, 5));
    sec = ParseNumber(Word(t, 6));
    std::string_view first = Word(w, 1);
    if (!first.empty() && first[0] >= '0' && first[0] <= '9') {
      // "1 Dec 2026 10:11:12 GMT"
      day = ParseNumber(Word(w, 1));
      month = MonthNumber(Word(w, 2));
      year = ParseNumber(Word(w, 3));
    } else {
      // "Tue Dec  1 10:11:12 2026", perhaps with a zone name before the year:
      // the year is the first plain number after the time.
      day = ParseNumber(Word(w, 3));
      month = MonthNumber(Word(w, 2));
      for (size_t n = 7; n <= t.size() && year == 0; ++n) year = ParseNumber(Word(t, n));
    }
  }
  year = ExpandYear(year);
  hour = InRange(hour, 23);
  min = InRange(min, 59);
  sec = InRange(sec, 60);
  DateText = LeadingZero(month) + "-" + LeadingZero(day) + "-" + LeadingZero(year % 100);
  TimeText = LeadingZero(hour) + ":" + LeadingZero(min) + ":" + LeadingZero(sec);
  if (DateText.size() > DateMax) DateText.resize(DateMax);
  if (TimeText.size() > TimeMax) TimeText.resize(TimeMax);
}
