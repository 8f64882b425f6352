// jam_bench [MESSAGES] [DIR] [FORMATS]: for each format letter of FORMATS
// (default "JSH": JAM, Squish, Hudson) writes MESSAGES messages (default
// 20000; every tenth one long: 6000 characters, 3000 in Hudson, whose text
// file holds at most 65,280 blocks of 255) into a fresh base under DIR
// (default $TMPDIR or /tmp), then reads them all back, runs a to-user search
// and prints the rates and the peak resident memory. Each format runs in a
// process of its own, so its peak memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "msgbase/MessageAreas.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

const char* FormatName(char letter) {
  switch (letter) {
    case 'J': return "JAM";
    case 'S': return "Squish";
    case 'H': return "Hudson";
    default: return "?";
  }
}

int Bench(char letter, int count, const std::string& dir) {
  const std::string typed = letter == 'H' ? "H001" + dir + "/" : std::string(1, letter) + dir + "/bench";
  std::unique_ptr<tMessageBase> base;
  if (!NewMessageBase(base, typed) || base->CreateBase(0, 0) != 0 || base->OpenBase() != 0) {
    std::fprintf(stderr, "jam_bench: cannot create %s\n", typed.c_str());
    return 1;
  }
  const std::string shortText(300, 'x');
  const std::string longText(letter == 'H' ? 3000 : 6000, 'y');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    base->SetMailType(kMailTypeEchomail);
    base->NewMessage();
    base->SetFromName("Bench Writer");
    base->SetToName(i % 100 == 0 ? "Joe User" : "All");
    base->SetSubject("Message " + std::to_string(i));
    base->AddKludgeLine("\x01MSGID: 2:280/1 " + std::to_string(10000000 + i));
    base->AddText(i % 10 == 0 ? longText : shortText);
    if (base->WriteMessage() != 0) {
      std::fprintf(stderr, "jam_bench: %s write %d failed\n", FormatName(letter), i);
      return 1;
    }
  }
  double writeSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  long long bytes = 0;
  int read = 0;
  for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
    base->ReadHeader();
    base->StartText();
    while (!base->TextEnded()) bytes += int64_t(base->ReadLine(79).size());
    ++read;
  }
  double readSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  int found = 0;
  for (base->FindToUserFirst("Joe User", ""); base->ToUserFound(); base->FindToUserNext()) ++found;
  double searchSeconds = Seconds(start);
  CloseMessageBase(base);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const char* name = FormatName(letter);
  std::printf("%-7s messages %d\n", name, count);
  std::printf("%-7s write    %.0f messages/s (%.2f s)\n", name, count / writeSeconds, writeSeconds);
  std::printf("%-7s read     %.0f messages/s (%.2f s, %d messages, %lld text bytes)\n", name, read / readSeconds,
              readSeconds, read, bytes);
  std::printf("%-7s search   %.3f s (%d found)\n", name, searchSeconds, found);
  std::printf("%-7s peak RSS %ld KiB\n", name, usage.ru_maxrss);
  std::fflush(stdout);
  return read == count && found == (count + 99) / 100 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
  const std::string formats = argc > 3 ? argv[3] : "JSH";
  int status = 0;
  for (char letter : formats) {
    std::string dir = parent + "/jam_bench." + std::to_string(getpid()) + "." + letter;
    std::filesystem::create_directories(dir);
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) _exit(Bench(letter, count, dir));
    int wstatus = 0;
    if (child < 0 || waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
      status = 1;
    }
    std::filesystem::remove_all(dir);
  }
  return status;
}
