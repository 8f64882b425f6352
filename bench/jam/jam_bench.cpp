// jam_bench [MESSAGES] [DIR]: writes MESSAGES messages (default 20000; every
// tenth one 6000 characters, so the spill file is exercised) into a fresh
// JAM base under DIR (default $TMPDIR or /tmp), then reads them all back,
// runs a to-user search and prints the rates and the peak resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "msgbase/JamMessageBase.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
  std::string dir = parent + "/jam_bench." + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/bench";

  tJamMessageBase base;
  base.SetBasePath(path);
  if (base.CreateBase(200, 10) != 0 || base.OpenBase() != 0) {
    std::fprintf(stderr, "jam_bench: cannot create %s\n", path.c_str());
    return 1;
  }
  const std::string shortText(300, 'x');
  const std::string longText(6000, 'y');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    base.SetMailType(kMailTypeEchomail);
    base.NewMessage();
    base.SetFromName("Bench Writer");
    base.SetToName(i % 100 == 0 ? "Joe User" : "All");
    base.SetSubject("Message " + std::to_string(i));
    base.AddKludgeLine("\x01MSGID: 2:280/1 " + std::to_string(10000000 + i));
    base.AddText(i % 10 == 0 ? longText : shortText);
    if (base.WriteMessage() != 0) {
      std::fprintf(stderr, "jam_bench: write %d failed\n", i);
      return 1;
    }
  }
  double writeSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  long long bytes = 0;
  int read = 0;
  for (base.SeekFrom(1); base.Found(); base.SeekNext()) {
    base.ReadHeader();
    base.StartText();
    while (!base.TextEnded()) bytes += int64_t(base.ReadLine(79).size());
    ++read;
  }
  double readSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  int found = 0;
  for (base.FindToUserFirst("Joe User", ""); base.ToUserFound(); base.FindToUserNext()) ++found;
  double searchSeconds = Seconds(start);
  base.CloseBase();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("messages %d\n", count);
  std::printf("write    %.0f messages/s (%.2f s)\n", count / writeSeconds, writeSeconds);
  std::printf("read     %.0f messages/s (%.2f s, %d messages, %lld text bytes)\n", read / readSeconds, readSeconds,
              read, bytes);
  std::printf("search   %.3f s (%d found)\n", searchSeconds, found);
  std::printf("peak RSS %ld KiB\n", usage.ru_maxrss);
  std::filesystem::remove_all(dir);
  return read == count && found == (count + 99) / 100 ? 0 : 1;
}
