// bbswrite: writes messages into a message area of a BBS as a user would on
// the BBS (local messages with the PID and MSGID kludges), for the demo,
// the tests and the benchmarks of the mail gateway. The system directory
// comes from QORBBS, as for every program of the suite.
//
//   bbswrite -A<area> -F<from> -T<to> -S<subject> [-N<count>] [-W<MM-DD-YY>] [-H<HH:II>] [-P] < TEXT
//
// TEXT is the message text; its lines (LF or CR LF ends) become the lines
// of the message, bytes as they are (a line beginning with byte 1 is a
// kludge line inside the text). With -N the message is written count times,
// the subject of each followed by " #" and its number. Without -W/-H the
// message carries the current date and time. -P marks it private.
// Exit codes: 0 written, 1 an area or write error, 2 wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "msgbase/MessageAreas.h"
#include "msgbase/PostMessage.h"
#include "runtime/Config.h"
#include "runtime/Dates.h"

int main(int argc, char** argv) {
  int area = 0, count = 1;
  bool numbered = false;
  PostFlags flags;
  std::string from, to, subject, date = TodayText(), time = NowText(WithSeconds::No, WithHundredths::No);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() < 2 || a[0] != '-') {
      std::fprintf(stderr, "bbswrite: unexpected argument %s\n", argv[i]);
      return 2;
    }
    std::string v = a.substr(2);
    switch (a[1]) {
      case 'A': area = std::atoi(v.c_str()); break;
      case 'F': from = v; break;
      case 'T': to = v; break;
      case 'S': subject = v; break;
      case 'N': count = std::atoi(v.c_str()); numbered = true; break;
      case 'W': date = v; break;
      case 'H': time = v; break;
      case 'P': flags.Private = true; break;
      default:
        std::fprintf(stderr, "bbswrite: unknown option %s\n", argv[i]);
        return 2;
    }
  }
  if (area <= 0 || from.empty() || count < 1) {
    std::fprintf(stderr, "usage: bbswrite -A<area> -F<from> -T<to> -S<subject> [-N<count>] [-W<date>] [-H<time>] < text\n");
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < input.size()) {
    size_t end = input.find('\n', pos);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }

  if (!AllocateConfiguration()) return 1;
  LoadConfiguration();
  BuildFileNameTable();
  uint16_t record = GetAreaRecordNumber(uint16_t(area));
  if (record == 0) {
    std::fprintf(stderr, "bbswrite: no area %d\n", area);
    return 1;
  }
  PostRequest post{.AreaRecord = record,
                   .ToName = to,
                   .FromName = from,
                   .Flags = flags,
                   .Lines = std::move(lines),
                   .DateText = date,
                   .TimeText = time};
  for (int n = 1; n <= count; ++n) {
    int32_t number = 0;
    post.Subject = numbered ? subject + " #" + std::to_string(n) : subject;
    int32_t rc = PostMessage(post, number);
    if (rc != 0) {
      std::fprintf(stderr, "bbswrite: message %d not written (error %d)\n", n, rc);
      return 1;
    }
  }
  return 0;
}
