// The line layouts of the system log, apart from the file work so that every
// layout can be checked against a fixed moment.
#pragma once

#include <string>

// The moment of one log call, read from the clock once.
struct LogStamp {
  int Year = 0;       // four digits
  int Month = 1;      // 1-12
  int Day = 1;        // 1-31
  int DayOfWeek = 0;  // 0 Sunday .. 6 Saturday
  int Hour = 0;
  int Min = 0;
  int Sec = 0;
};

LogStamp CurrentLogStamp();  // local time now

inline constexpr const char* kProductString = "QorBBS/OS2 v0.10.rc1";
// A line holds at most this many characters, its prefix included.
inline constexpr size_t kMaxLogLine = 255;

// The lines without their CR LF, already cut to kMaxLogLine.
std::string LogMessageLine(int logStyle, char typeChar, const std::string& message,
                           const LogStamp& at, int node);
std::string LogHeaderLine(int logStyle, const LogStamp& at, int node);
std::string LogSeparatorLine(const LogStamp& at, int node);
