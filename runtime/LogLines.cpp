// The line layouts of the system log: the dated one (LogStyle 0) and the
// short one with its section separator.
#include "runtime/LogLines.h"

#include <cstdio>
#include <ctime>

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

const char* MonthName(int month) { return kMonths[(month >= 1 && month <= 12) ? month - 1 : 0]; }

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string Clock(const LogStamp& at) {
  return TwoDigits(at.Hour) + ":" + TwoDigits(at.Min) + ":" + TwoDigits(at.Sec);
}

// "DD-Mon HH:MM:SS QRNN " of the dated layout.
std::string DatedPrefix(const LogStamp& at, int node) {
  return TwoDigits(at.Day) + "-" + MonthName(at.Month) + " " + Clock(at) + " QR" + TwoDigits(node) + " ";
}

std::string Cut(std::string s) {
  if (s.size() > kMaxLogLine) s.resize(kMaxLogLine);
  return s;
}

}  // namespace

LogStamp CurrentLogStamp() {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  LogStamp s;
  s.Year = t.tm_year + 1900;
  s.Month = t.tm_mon + 1;
  s.Day = t.tm_mday;
  s.DayOfWeek = t.tm_wday;
  s.Hour = t.tm_hour;
  s.Min = t.tm_min;
  s.Sec = t.tm_sec;
  return s;
}

std::string LogMessageLine(int logStyle, char typeChar, const std::string& message,
                           const LogStamp& at, int node) {
  std::string line(1, typeChar);
  line += " ";
  if (logStyle == 0)
    line += DatedPrefix(at, node);
  else
    line += Clock(at) + "  ";
  // CR, LF and NUL from the text (much of it comes from peers) become blanks:
  // one entry is one line, and nobody can write a line of their own.
  std::string text = message;
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return Cut(line + text);
}

std::string LogHeaderLine(int logStyle, const LogStamp& at, int node) {
  std::string line = "> ";
  if (logStyle == 0)
    line += DatedPrefix(at, node);
  else
    line += Clock(at) + "  ";
  return Cut(line + kProductString + " system log created.");
}

std::string LogSeparatorLine(const LogStamp& at, int node) {
  int dow = (at.DayOfWeek >= 0 && at.DayOfWeek <= 6) ? at.DayOfWeek : 0;
  return Cut(std::string("----------  ") + kDays[dow] + " " + TwoDigits(at.Day) + " " +
             MonthName(at.Month) + " " + TwoDigits(at.Year % 100) + ", " + kProductString +
             " line #" + std::to_string(node));
}
