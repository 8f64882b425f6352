// userpost_bench [USERS] [POSTS]: builds a user base of USERS records
// (default 20000) and a JAM area in a temporary directory, then reports
//   - SearchUser for the last user (a scan of the whole index),
//   - SearchUser for a name nobody has,
//   - RebuildUserIndex and RebuildLastRead,
//   - PostMessage of POSTS messages (default 1000) into the JAM area,
// each as milliseconds, and the peak resident size.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/MessageAreas.h"
#include "msgbase/PostMessage.h"
#include "runtime/Config.h"
#include "userbase/UserBase.h"

namespace {

// Wall-clock time of a single call of f; any result has to leave through the variables the lambda
// captures.
double Millis(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the next step can open it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

// Writes the data files first, then points the configuration at them, and only then times the
// searches, rebuilds and posts, one after another on the same base.
int main(int argc, char** argv) {
  int users = argc > 1 ? std::atoi(argv[1]) : 20000;
  int posts = argc > 2 ? std::atoi(argv[2]) : 1000;
  char tmpl[] = "/tmp/userpost-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = std::string(tmpl) + "/";

  // One zeroed last-read record per user, so both files hold the same number of records.
  std::string ub, lr(size_t(users) * sizeof(LastReadRecord), '\0');
  for (int i = 0; i < users; ++i) {
    UserRecord u{};
    u.Name = "User Number " + std::to_string(i);
    u.Handle = "Handle" + std::to_string(i);
    // The struct's memory image is written as the file record, so its layout must match the one on
    // disk.
    ub.append(reinterpret_cast<const char*>(&u), sizeof u);
  }
  WriteFile(dir + "users.bbs", ub);
  WriteFile(dir + "lastread.bbs", lr);

  MessageAreaRecord area{};
  area.AreaNum = 1;
  area.Kind = kAreaEchomail;
  area.Attribute = 0x81;
  area.BasePath = dir + "echo";
  MessageAreaExtRecord ext{};
  WriteFile(dir + "messages.ra", std::string(reinterpret_cast<const char*>(&area), sizeof area));
  WriteFile(dir + "messages.qor", std::string(reinterpret_cast<const char*>(&ext), sizeof ext));

  // Static, because Configuration() is given only their addresses and they must outlive every
  // later use.
  static ConfigRecord ra{};
  static QorConfigRecord qor{};
  ra.MsgBasePath = dir;
  ra.SystemPath = dir;
  ra.OriginLine = "Benchmark origin";
  ra.Address[0].Zone = 2;
  ra.Address[0].Net = 280;
  ra.Address[0].Node = 5;
  Configuration().Ra = &ra;
  Configuration().Qor = &qor;
  BuildFileNameTable();

  int32_t found = 0;
  // The names are stored as "User Number N" but searched in small letters, so a hit also depends
  // on letter case being ignored.
  double first = Millis([&] { found = SearchUser("user number " + std::to_string(users - 1)); });  // builds the index
  double last = Millis([&] { found = SearchUser("user number " + std::to_string(users - 1)); });
  // The result is dropped so that found keeps the last user's number for the exit check.
  double none = Millis([&] { SearchUser("Nobody Here"); });
  double rebuild = Millis([] { RebuildUserIndex(); });
  double lastRead = Millis([] { RebuildLastRead(); });
  int failed = 0;
  std::vector<std::string> lines(20, "A line of message text of ordinary length, as people write them.");
  double post = Millis([&] {
    for (int i = 0; i < posts; ++i) {
      int32_t n = 0;
      if (PostMessage({.AreaRecord = 1,
                       .ToName = "All",
                       .FromName = "User Number 1",
                       .Subject = "Subject " + std::to_string(i),
                       .Lines = lines,
                       .DateText = "12-22-26",
                       .TimeText = "10:00"},
                      n) != 0)
        ++failed;
    }
  });
  // The peak covers the whole process, so it includes the images of both files built in memory
  // above.
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("users %d: first search with index build %.1f ms, search of the last user %.1f ms (found %d),\n",
              users, first, last, found);
  std::printf("  search of an unknown name %.1f ms, index rebuild %.1f ms, last-read rebuild %.1f ms\n", none,
              rebuild, lastRead);
  std::printf("posts %d: %.1f ms (%.2f ms each), %d failed; peak resident %ld KiB\n", posts, post,
              posts ? post / posts : 0.0, failed, ru.ru_maxrss);
  std::filesystem::remove_all(tmpl);
  // Records count from 0, so the last of 20000 users must be found as 19999; a single failed post
  // also gives exit code 1.
  return failed == 0 && found == users - 1 ? 0 : 1;
}
