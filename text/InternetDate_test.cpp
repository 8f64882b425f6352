// The Date text with the host's offset from UTC.
#include "text/InternetDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The sign in a POSIX TZ text is reversed: "CET-1CEST" lies one hour east of UTC, hence "+0100" in
// January and "+0200" in July under its summer rule.
TEST(InternetDate, WeekdayAndHostOffset) {
  struct Case {
    const char* Tz;
    std::string Date, Time, Want;
  } cases[] = {
      {"UTC", "03-05-02", "14:30", "Tue, 05 Mar 2002 14:30:00 GMT"},
      {"UTC", "12-31-99", "23:59", "Fri, 31 Dec 1999 23:59:00 GMT"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "01-15-26", "08:00", "Thu, 15 Jan 2026 08:00:00 +0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "07-15-26", "08:00", "Wed, 15 Jul 2026 08:00:00 +0200"},
      {"EST5EDT,M3.2.0,M11.1.0", "12-22-26", "10:15", "Tue, 22 Dec 2026 10:15:00 -0500"},
      {"IST-5:30", "02-29-24", "00:00", "Thu, 29 Feb 2024 00:00:00 +0530"},
  };
  const char* old = std::getenv("TZ");
  // Copied before the loop, because setenv may invalidate the pointer that getenv returned. The
  // old zone is put back at the end for later tests.
  std::string saved = old ? old : "";
  for (const Case& c : cases) {
    setenv("TZ", c.Tz, 1);
    tzset();
    EXPECT_EQ(InternetDate(c.Date, c.Time), c.Want) << c.Tz;
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
