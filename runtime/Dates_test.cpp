// Date conversions, masks, the "TZ" table and Internet "Date:" parsing.
#include "runtime/Dates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Sets "TZ" (or removes it for nullptr) and makes the next conversion read it.
void UseZone(const char* value) {
  if (value)
    setenv("TZ", value, 1);
  else
    unsetenv("TZ");
  ResetTimeZoneOffset();
}

// Clears "TZ" before and after each test, so a test starts at offset 0 and no zone leaks into the
// next one through the environment or the cached offset.
class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override { UseZone(nullptr); }
  void TearDown() override { UseZone(nullptr); }
};

// Reference value from the C library. timegm reads the fields as UTC whatever "TZ" says, so
// expected values stay fixed while a test changes the zone. The 64-bit result also holds instants
// that do not fit the 32-bit one under test.
int64_t StandardUnix(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

std::string Show(const DateTime& d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day, d.Hour,
                d.Min, d.Sec);
  return buf;
}

// Unlike UnixToDateTime this does not pass through the packed form, so odd seconds and years
// before 1980 survive.
DateTime ViaUnixToDate(int32_t t) {
  DateTime d;
  UnixToDate(t, d.Year, d.Month, d.Day, d.Hour, d.Min, d.Sec);
  return d;
}

// Builds the expected stamp by hand: 7 bits of years since 1980, 4 of month, 5 of day, 5 of hour,
// 6 of minute, 5 of half seconds. 2001-03-07 09:05:04 gives 0x2A67 for the date and 0x48A2 for the
// time. Nothing is masked, so the caller must pass fields in range and a year from 1980 on.
uint32_t Packed(int y, int mo, int d, int h, int mi, int s) {
  return (uint32_t(y - 1980) << 25) | (uint32_t(mo) << 21) | (uint32_t(d) << 16) |
         (uint32_t(h) << 11) | (uint32_t(mi) << 5) | uint32_t(s / 2);
}

// Applies the leap rule itself instead of calling IsLeapYear, so the expected values do not depend
// on the code under test. The month must be 1 to 12, since it indexes the array.
int DaysIn(int y, int m) {
  static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 29 : len[m - 1];
}

TEST_F(DatesTest, TimeZoneTable) {
  // The number in "TZ" counts hours behind UTC, so its sign flips: "EST05" gives -5 and "CET-1"
  // gives 1. Letter case does not matter, but the whole text must match: "EST5" and "EST05 " with
  // a trailing blank both give 0, as do unset and empty values.
  struct Row {
    const char* tz;
    int32_t want;
  } rows[] = {
      {"EST05", -5},    {"EST05EDT", -6}, {"CST06", -6},   {"CST06CDT", -7}, {"MST07", -7},
      {"MST07MDT", -8}, {"PST08", -8},    {"PST08PDT", -9}, {"YST09", -9},   {"AST10", -10},
      {"BST11", -11},   {"CET-1", 1},     {"CET-01", 1},   {"EST-10", 10},   {"WST-8", 8},
      {"WST-08", 8},    {"est05", -5},    {"cet-01", 1},   {"Pst08Pdt", -9}, {"EST5", 0},
      {"EST05 ", 0},    {"EST", 0},       {"UTC", 0},      {"Europe/Berlin", 0}, {"", 0},
      {nullptr, 0},
  };
  for (const Row& r : rows) {
    UseZone(r.tz);
    EXPECT_EQ(TimeZoneOffset(), r.want) << "TZ=" << (r.tz ? r.tz : "(unset)");
  }
}

TEST_F(DatesTest, TimeZoneIsReadOnceAndCached) {
  UseZone("EST05");
  EXPECT_EQ(TimeZoneOffset(), -5);
  // Set directly, because UseZone would also drop the cached offset that this step relies on.
  setenv("TZ", "CET-1", 1);
  EXPECT_EQ(TimeZoneOffset(), -5) << "offset must stay cached until reset";
  ResetTimeZoneOffset();
  EXPECT_EQ(TimeZoneOffset(), 1);
}

TEST_F(DatesTest, EveryMonthBoundary1970To2037RoundTrips) {
  for (int y = 1970; y <= 2037; ++y) {
    for (int m = 1; m <= 12; ++m) {
      int64_t want = StandardUnix(y, m, 1, 0, 0, 0);
      int32_t got = DateToUnix(0, 0, 0, 1, m, y);
      ASSERT_EQ(got, want) << y << "-" << m << "-01: got " << got << ", want " << want;
      DateTime first = ViaUnixToDate(got);
      ASSERT_EQ(first, (DateTime{y, m, 1, 0, 0, 0})) << "got " << Show(first);
      // The first pass, January 1970, yields 0; the second before it lies in 1969, outside the
      // range covered here.
      if (got > 0) {
        // The month before January is December of the previous year.
        int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
        DateTime last = ViaUnixToDate(got - 1);
        DateTime wantLast{py, pm, DaysIn(py, pm), 23, 59, 59};
        ASSERT_EQ(last, wantLast) << "got " << Show(last) << ", want " << Show(wantLast);
        ASSERT_EQ(DateToUnix(59, 59, 23, wantLast.Day, pm, py), got - 1);
      }
      // The packed form cannot hold earlier years, so the round trip through it starts here.
      if (y >= 1980) {
        uint32_t p = UnixToPacked(got);
        ASSERT_EQ(p, Packed(y, m, 1, 0, 0, 0)) << y << "-" << m << ": got " << std::hex << p;
        ASSERT_EQ(PackedToUnix(p), got);
        // One second before the month starts is second 59, stored as 29 half-second pairs and read
        // back as 58. That is why the value comes back as got - 2.
        uint32_t pl = UnixToPacked(got - 1);
        int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
        // For January 1980 the previous second falls in 1979, which has no packed form.
        if (py >= 1980) {
          ASSERT_EQ(pl, Packed(py, pm, DaysIn(py, pm), 23, 59, 58)) << std::hex << pl;
          ASSERT_EQ(PackedToUnix(pl), got - 2) << "packed keeps even seconds";
        }
      }
    }
  }
}

TEST_F(DatesTest, UnixToDateAgreesWithTheCLibraryOverTheWholeRange) {
  // Every 4,999,999th second of the 32-bit range, both signs, and the ends.
  std::vector<int64_t> instants = {INT32_MIN, -1, 0, 1, 951782400 /* 2000-02-29 */, INT32_MAX};
  // The counter must be 64 bits wide: the last step goes past INT32_MAX, which a 32-bit counter
  // could not represent, so the loop would have no valid end. The step is no multiple of a minute
  // or a day, so the roughly 860 samples fall on varying times of day.
  for (int64_t t = INT32_MIN; t <= INT32_MAX; t += 4999999) instants.push_back(t);
  for (int64_t t : instants) {
    const std::time_t when = std::time_t(t);
    std::tm tm{};
    // gmtime_r answers in UTC, which matches the offset 0 that the fixture sets up.
    ASSERT_NE(gmtime_r(&when, &tm), nullptr);
    DateTime want{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    ASSERT_EQ(ViaUnixToDate(int32_t(t)), want) << t << ": " << Show(ViaUnixToDate(int32_t(t)));
  }
}

TEST_F(DatesTest, MonthBoundariesWithZoneOffset) {
  for (const char* tz : {"CET-1", "EST05EDT", "EST-10"}) {
    UseZone(tz);
    int32_t off = TimeZoneOffset();
    // Starting at 1971 keeps the instants positive: with "CET-1", local midnight on 1970-01-01
    // would be -3600.
    for (int y = 1971; y <= 2037; ++y)
      for (int m = 1; m <= 12; ++m) {
        int32_t got = DateToUnix(0, 0, 0, 1, m, y);
        // Local time runs ahead of UTC by the offset, so the offset is subtracted. For "CET-1",
        // 1971-01-01 00:00 is 31536000 - 3600 = 31532400; a negative offset makes the result
        // larger.
        ASSERT_EQ(got, StandardUnix(y, m, 1, 0, 0, 0) - 3600 * off) << tz << " " << y << "-" << m;
        ASSERT_EQ(ViaUnixToDate(got), (DateTime{y, m, 1, 0, 0, 0})) << tz;
        if (y >= 1980) {
          // Exact equality holds because a month starts on an even second and offsets are whole
          // hours. With "EST-10", local 1980-01-01 00:00 is still 1979 in UTC, so the stamp has to
          // carry local time.
          ASSERT_EQ(PackedToUnix(UnixToPacked(got)), got) << tz;
        }
      }
  }
}

TEST_F(DatesTest, ConversionTable) {
  // The rows step over the leap day of 2000, where 951868799 and 951868800 are neighbours, and end
  // at the largest 32-bit value.
  struct Row {
    DateTime local;
    int64_t unix;
  } rows[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1970, 1, 1, 0, 0, 1}, 1},
      {{1980, 1, 1, 0, 0, 0}, 315532800},
      {{2000, 2, 29, 23, 59, 59}, 951868799},
      {{2000, 3, 1, 0, 0, 0}, 951868800},
      {{1900 + 100, 12, 31, 12, 0, 0}, StandardUnix(2000, 12, 31, 12, 0, 0)},
      {{2026, 12, 22, 4, 56, 33}, StandardUnix(2026, 12, 22, 4, 56, 33)},
      {{2038, 1, 19, 3, 14, 7}, 2147483647},
  };
  for (const Row& r : rows) {
    const DateTime& d = r.local;
    int32_t got = DateToUnix(d.Sec, d.Min, d.Hour, d.Day, d.Month, d.Year);
    EXPECT_EQ(got, r.unix) << Show(d);
    EXPECT_EQ(ViaUnixToDate(got), d) << "got " << Show(ViaUnixToDate(got)) << ", want " << Show(d);
  }
}

TEST_F(DatesTest, OutOfRangeValuesAreHeldNotWrapped) {
  // The true value, 4102444800, does not fit 32 bits, so the result stops at the maximum instead
  // of turning negative.
  EXPECT_EQ(DateToUnix(0, 0, 0, 1, 1, 2100), INT32_MAX);
  EXPECT_EQ(DateToUnix(0, 0, 0, 1, 1, 1000000), INT32_MAX);
  // Month beyond 12 counts as 12.
  EXPECT_EQ(DateToUnix(0, 0, 0, 1, 13, 2001), DateToUnix(0, 0, 0, 1, 12, 2001));
  // Before 1970 still gives a real calendar date.
  EXPECT_EQ(ViaUnixToDate(-1), (DateTime{1969, 12, 31, 23, 59, 59}));
  // 2147483648 seconds are 24855 days and 11648 seconds. Days must round down for negative input,
  // which leaves 86400 - 11648 = 74752 seconds, or 20:45:52.
  EXPECT_EQ(ViaUnixToDate(INT32_MIN), (DateTime{1901, 12, 13, 20, 45, 52}));
  // The packed form has no place for years before 1980 or after 2107.
  EXPECT_EQ(UnixToPacked(0), Packed(1980, 1, 1, 0, 0, 0));
  // The packed step raises 1970 to 1980 here, whereas UnixToDate keeps 1970 for the same input.
  EXPECT_EQ(UnixToDateTime(0), (DateTime{1980, 1, 1, 0, 0, 0}));
}

TEST_F(DatesTest, DateTimeGoesThroughPackedForm) {
  DateTime odd{2001, 3, 7, 9, 5, 33};
  int32_t t = DateTimeToUnix(odd);
  EXPECT_EQ(t, StandardUnix(2001, 3, 7, 9, 5, 32)) << "odd seconds drop to even";
  EXPECT_EQ(UnixToDateTime(t), (DateTime{2001, 3, 7, 9, 5, 32}));
  // The extra second is lost again on the way back, so t and t + 1 give the same date.
  EXPECT_EQ(UnixToDateTime(t + 1), (DateTime{2001, 3, 7, 9, 5, 32}));
  UseZone("PST08");
  // The offset is -8 hours; taking it off adds 28800 seconds.
  EXPECT_EQ(DateTimeToUnix(odd), StandardUnix(2001, 3, 7, 9, 5, 32) + 8 * 3600);
}

TEST_F(DatesTest, LeapYears) {
  struct Row {
    int32_t year;
    bool leap;
  } rows[] = {{1970, false}, {1972, true},  {1900, false}, {2000, true}, {2004, true},
              {2100, false}, {2400, true},  {2023, false}, {2024, true}, {1980, true}};
  for (const Row& r : rows) EXPECT_EQ(IsLeapYear(r.year), r.leap) << r.year;
}

TEST_F(DatesTest, FormatDateMasks) {
  // The hour is padded with a blank, the other numbers with a zero. Upper-casing affects the mask
  // but not the inserted text: "nnn" works as a token and still yields "Mar", while "Date:"
  // becomes "DATE:". Once YYYY is replaced, a separate YY stays as it is. "Unk" is the start of
  // "Unknown", used for month 13.
  struct Row {
    DateTime d;
    const char* mask;
    const char* want;
  } rows[] = {
      {{2001, 3, 7, 9, 5, 4}, "HH:II", " 9:05"},
      {{2001, 3, 7, 9, 5, 4}, "DD NNN YY", "07 Mar 01"},
      {{2001, 3, 7, 9, 5, 4}, "DD NNN YYYY", "07 Mar 2001"},
      {{2001, 3, 7, 9, 5, 4}, "dd nnn yyyy", "07 Mar 2001"},
      {{2001, 3, 7, 9, 5, 4}, "MM-DD-YY", "03-07-01"},
      {{2001, 3, 7, 9, 5, 4}, "YYYY-MM-DD HH:II:SS", "2001-03-07  9:05:04"},
      {{2001, 3, 7, 21, 5, 4}, "HH:II:SS", "21:05:04"},
      {{2001, 3, 7, 9, 5, 4}, "DD DD", "07 DD"},             // first occurrence only
      {{2001, 3, 7, 9, 5, 4}, "YY YYYY", "YY 2001"},         // YYYY wins over YY
      {{2001, 3, 7, 9, 5, 4}, "Date: DD.MM.", "DATE: 07.03."},  // rest upper-cased
      {{2001, 13, 7, 9, 5, 4}, "NNN", "Unk"},
      {{1999, 12, 31, 0, 0, 0}, "MM/DD/YY HH", "12/31/99  0"},
      {{2001, 3, 7, 9, 5, 4}, "", ""},
      {{2001, 3, 7, 9, 5, 4}, "D", "D"},
  };
  for (const Row& r : rows) {
    std::string got = FormatDate(r.d, r.mask);
    EXPECT_EQ(got, r.want) << "mask \"" << r.mask << "\": got \"" << got << "\", want \"" << r.want
                           << "\"";
  }
}

TEST_F(DatesTest, FormatDateText) {
  // Two-digit years pivot at 80: "80" becomes 1980 and "79" becomes 2079. Unreadable text counts
  // as zeros, so its year is 2000 and its month has no name.
  struct Row {
    const char* text;
    const char* mask;
    const char* want;
  } rows[] = {
      {"03-07-01", "DD NNN YYYY", "07 Mar 2001"},
      {"12-31-79", "YYYY-MM-DD", "2079-12-31"},
      {"01-01-80", "YYYY-MM-DD", "1980-01-01"},
      {"03-07-01", "HH:II:SS", " 0:00:00"},
      {"garbage!", "YYYY-MM-DD", "2000-00-00"},
      {"", "DD NNN YY", "00 Unk 00"},
  };
  for (const Row& r : rows) {
    std::string got = FormatDateText(r.text, r.mask);
    EXPECT_EQ(got, r.want) << r.text << " / " << r.mask;
  }
}

TEST_F(DatesTest, PackedTexts) {
  // A zero stamp has month and day 0, which is no calendar date, so it shows as the first day of
  // 1980.
  EXPECT_EQ(PackedDateText(0), "01-01-80");
  EXPECT_EQ(PackedTimeText(0), "00:00:00");
  EXPECT_EQ(PackedDateText(Packed(2001, 3, 7, 9, 5, 4)), "03-07-01");
  EXPECT_EQ(PackedTimeText(Packed(2001, 3, 7, 9, 5, 4)), "09:05:04");
  EXPECT_EQ(PackedDateText(Packed(1999, 12, 31, 23, 59, 58)), "12-31-99");
  EXPECT_EQ(PackedTimeText(Packed(1999, 12, 31, 23, 59, 58)), "23:59:58");
}

TEST_F(DatesTest, NamesNumbersAndPadding) {
  EXPECT_EQ(MonthName(1), "January");
  EXPECT_EQ(MonthName(12), "December");
  EXPECT_EQ(MonthName(0), "Unknown");
  EXPECT_EQ(MonthName(13), "Unknown");
  // The first three letters decide, so "April" and "Sept" match, while "Ja" is too short.
  struct Row {
    const char* text;
    int32_t want;
  } months[] = {{"Jan", 1}, {"FEB", 2}, {"mar", 3}, {"April", 4}, {"may", 5}, {"Jun", 6},
                {"jul", 7}, {"Aug", 8}, {"Sept", 9}, {"oct", 10}, {"Nov", 11}, {"dEc", 12},
                {"Ja", 0},  {"", 0},    {"Foo", 0}, {"1", 0}};
  for (const Row& r : months) EXPECT_EQ(MonthNumber(r.text), r.want) << r.text;
  EXPECT_EQ(LeadingZero(0), "00");
  EXPECT_EQ(LeadingZero(7), "07");
  EXPECT_EQ(LeadingZero(42), "42");
  // Two digits are a minimum; longer numbers are not cut.
  EXPECT_EQ(LeadingZero(2026), "2026");
  EXPECT_EQ(PadLeft("abc", 5, ' '), "  abc");
  EXPECT_EQ(PadLeft("abcdef", 3, ' '), "abc");
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("", 0, '0'), "");
}

TEST_F(DatesTest, ParseInternetDate) {
  // The zone is read past but not applied: "10:11:12 +0100" stays 10:11:12. The weekday may be
  // absent, the month may come before the day, and the year may follow the time. Date and time
  // fail separately: "99:77:88" gives a zero time but keeps its date.
  struct Row {
    const char* text;
    const char* date;
    const char* time;
  } rows[] = {
      {"Tue, 22 Dec 2026 04:56:33 +0000", "12-22-26", "04:56:33"},
      {"Tue, 1 Dec 2026 10:11:12 +0100 (CET)", "12-01-26", "10:11:12"},
      {"Mon,  7 Mar 1994 09:05:04 -0500", "03-07-94", "09:05:04"},
      {"Wed,07 Mar 2001 23:59:59 GMT", "03-07-01", "23:59:59"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "11-06-94", "08:49:37"},
      {"Fri, 31 Dec 99 23:59:00 EST", "12-31-99", "23:59:00"},
      {"Fri, 1 Jan 79 00:00:00", "01-01-79", "00:00:00"},
      {"\tThu, 2 Jan 2003\t10:20:30 +0200", "01-02-03", "10:20:30"},
      {"Tue, 22 Dec 2026 04:56 -0500", "12-22-26", "04:56:00"},  // no seconds
      {"Tue, 22 Dec 2026 04:56 +0000", "12-22-26", "04:56:00"},
      {"22 Dec 2026 04:56:33 +0000", "12-22-26", "04:56:33"},
      {"7 mar 01 9:5:4", "03-07-01", "09:05:04"},
      {"Sun Nov  6 08:49:37 1994", "11-06-94", "08:49:37"},
      {"Tue Dec 22 04:56:33 UTC 2026", "12-22-26", "04:56:33"},
      {"Tue Dec 22 04:56:33 2026 -0500", "12-22-26", "04:56:33"},
      {"Tue, 22 Dec 2026\r\n 04:56:33 +0000", "12-22-26", "04:56:33"},  // folded
      {"garbage", "00-00-00", "00:00:00"},
      {"", "00-00-00", "00:00:00"},
      {"Tue, xx Foo yyyy aa:bb:cc", "00-00-00", "00:00:00"},
      {"Tue, 22 Dec 2026 99:77:88", "12-22-26", "00:00:00"},
  };
  for (const Row& r : rows) {
    // The starting text shows that both outputs are overwritten even when nothing parses.
    std::string date = "junk", time = "junk";
    ParseInternetDate(r.text, date, 8, time, 8);
    EXPECT_EQ(date, r.date) << "\"" << r.text << "\": got date " << date << ", want " << r.date;
    EXPECT_EQ(time, r.time) << "\"" << r.text << "\": got time " << time << ", want " << r.time;
  }
}

TEST_F(DatesTest, ParseInternetDateCutsToCallersLength) {
  std::string date, time;
  ParseInternetDate("Tue, 22 Dec 2026 04:56:33 +0000", date, 5, time, 5);
  EXPECT_EQ(date, "12-22");
  EXPECT_EQ(time, "04:56");
  // A maximum of 0 gives empty text, and one longer than the text adds no padding.
  ParseInternetDate("Tue, 22 Dec 2026 04:56:33 +0000", date, 0, time, 255);
  EXPECT_EQ(date, "");
  EXPECT_EQ(time, "04:56:33");
}

TEST_F(DatesTest, CurrentTimeForms) {
  // The current date through every form must agree with itself.
  int32_t before = CurrentUnix();
  // Read between the two CurrentUnix calls, so its value is bounded on both sides.
  uint32_t packed = CurrentPacked();
  std::string today = TodayText();
  int32_t after = CurrentUnix();
  int32_t fromPacked = PackedToUnix(packed);
  // The packed form drops an odd second, so its value may lie just below the earlier reading.
  EXPECT_GE(fromPacked, before - 2);
  EXPECT_LE(fromPacked, after);
  EXPECT_EQ(today.size(), 8u);
  DateTime d = ViaUnixToDate(after);
  // In the first minute of a day the comparison is skipped, since TodayText may have run before
  // midnight and the later reading after it.
  if (d.Hour != 0 || d.Min != 0) {  // not across midnight
    EXPECT_EQ(today, FormatDate(d, "MM-DD-YY"));
    EXPECT_EQ(StampDate(), FormatDate(d, "MM-DD-YYYY"));
  }
  EXPECT_EQ(NowText(WithSeconds::No, WithHundredths::No).size(), 5u);
  EXPECT_EQ(NowText(WithSeconds::Yes, WithHundredths::No).size(), 8u);
  std::string full = NowText(WithSeconds::Yes, WithHundredths::Yes);
  // Stops the test on a wrong length, before the fixed positions below are read. The 11 characters
  // are 5 for "HH:II", 3 for ":SS" and 3 for ".hh".
  ASSERT_EQ(full.size(), 11u) << full;
  EXPECT_EQ(full[2], ':');
  EXPECT_EQ(full[5], ':');
  EXPECT_EQ(full[8], '.');
  EXPECT_EQ(StampTime().size(), 8u);
  const std::string days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                              "Thursday", "Friday", "Saturday"};
  EXPECT_NE(std::find(std::begin(days), std::end(days), DayName()), std::end(days)) << DayName();
}

}  // namespace
