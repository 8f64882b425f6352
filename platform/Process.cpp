#include "platform/Process.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

int ProcessId() { return int(getpid()); }

uint64_t ProcessStartTicks(int pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return 0;
  // "pid (name) state ppid ...": the name may hold blanks and parentheses,
  // so the fields are counted from the last ")". State is field 3, the
  // start time field 22.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  uint64_t start = 0;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n == 3 && (field == "Z" || field == "X")) return 0;
    if (n == 22) start = std::stoull(field);
  }
  return start;
}
