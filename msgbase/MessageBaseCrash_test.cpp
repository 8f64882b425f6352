// A writer killed at every single write and truncation of its run (strace's
// fault injection, one run per position): afterwards the Squish or Hudson
// base must open, hold every message the writer had reported stored exactly
// once and intact, hand out no number twice, and take the next message.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "msgbase/MessageAreas.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kMessagesPerRun = 4;

std::string TextOf(const std::string& subject) {
  std::string text;
  while (text.size() < 300 + subject.size() * 37) text += "text of " + subject + "\r";
  return text;
}

// The writer, run in a child process of its own before the test framework
// starts (so that nothing else writes): QOR_CRASH_BASE names the base,
// QOR_CRASH_REPORT the file that gets one line per message stored.
int RunWriter(const char* typedPath) {
  const char* report = std::getenv("QOR_CRASH_REPORT");
  const char* run = std::getenv("QOR_CRASH_RUN");
  int fd = ::open(report, O_WRONLY | O_APPEND | O_CREAT, 0644);
  std::unique_ptr<tMessageBase> base;
  if (fd < 0 || !OpenMessageBase(base, typedPath)) return 3;
  for (int i = 0; i < kMessagesPerRun; ++i) {
    std::string subject = std::string("r") + run + "m" + std::to_string(i);
    base->SetMailType(kMailTypeLocal);
    base->NewMessage();
    base->SetToName("All");
    base->SetSubject(subject);
    base->AddText(TextOf(subject));
    if (base->WriteMessage() != 0) return 4;
    std::string line = subject + "\n";
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) return 5;
  }
  CloseMessageBase(base);
  return 0;
}

const int kWriterChild = [] {
  if (const char* path = std::getenv("QOR_CRASH_BASE")) _exit(RunWriter(path));
  return 0;
}();

struct Format {
  const char* Name;
  std::string Letter;
  int32_t MaxMsgs;  // message limit of the base; 0 none
};

// Test names and failures show the format by its name.
void PrintTo(const Format& f, std::ostream* os) { *os << f.Name; }

std::string TypedPath(const Format& f, const TempDir& dir) {
  return f.Letter == "H" ? "H003" + dir.Path() + "/" : f.Letter + dir.File("crash");
}

class Crash : public ::testing::TestWithParam<Format> {};

// Checks the base: every message intact, numbers rising; returns the
// subjects found with their counts.
std::map<std::string, int> CheckBase(const std::string& typedPath, int32_t& highest) {
  std::map<std::string, int> found;
  std::unique_ptr<tMessageBase> base;
  EXPECT_TRUE(OpenMessageBase(base, typedPath)) << "the base no longer opens";
  if (!base) return found;
  int32_t previous = 0;
  for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
    base->ReadHeader();
    EXPECT_GT(base->GetMessageNumber(), previous) << "numbers do not rise";
    previous = base->GetMessageNumber();
    std::string subject = base->GetSubject(), text;
    base->StartText();
    while (!base->TextEnded()) text += base->NextTextChar();
    EXPECT_EQ(text, TextOf(subject)) << "message " << previous << " (" << subject << ") is damaged";
    ++found[subject];
  }
  highest = base->GetHighestNumber();
  EXPECT_GE(highest, previous);
  CloseMessageBase(base);
  return found;
}

TEST_P(Crash, KilledAtEveryWrite) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const Format& format = GetParam();
  std::string self(4096, '\0');
  self.resize(size_t(std::max<ssize_t>(::readlink("/proc/self/exe", self.data(), self.size()), 0)));
  TempDir dir;
  const std::string path = TypedPath(format, dir);
  {
    std::unique_ptr<tMessageBase> base;
    ASSERT_TRUE(NewMessageBase(base, path));
    ASSERT_EQ(base->CreateBase(format.MaxMsgs, 0), 0);
  }
  const std::string report = dir.File("report");
  std::vector<std::string> reported;
  bool completed = false;
  int runs = 0;
  for (int n = 1; n < 400 && !completed; ++n) {
    runs = n;
    setenv("QOR_CRASH_BASE", path.c_str(), 1);
    setenv("QOR_CRASH_REPORT", report.c_str(), 1);
    setenv("QOR_CRASH_RUN", std::to_string(n).c_str(), 1);
    std::string output;
    int code = RunProgram({"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=write,ftruncate", "-e",
                           "inject=write,ftruncate:signal=KILL:when=" + std::to_string(n), self},
                          output);
    unsetenv("QOR_CRASH_BASE");
    ASSERT_TRUE(code == 0 || code == 128 + SIGKILL) << "run " << n << " ended with " << code << ": " << output;
    completed = code == 0;

    reported.clear();
    std::string lines = dir.Read("report");
    for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
      reported.push_back(lines.substr(at, end - at));
    }
    SCOPED_TRACE("killed at write " + std::to_string(n));
    int32_t highest = 0;
    std::map<std::string, int> found = CheckBase(path, highest);
    for (const auto& [subject, count] : found) EXPECT_EQ(count, 1) << subject << " is there twice";
    if (format.MaxMsgs == 0) {
      for (const std::string& subject : reported) EXPECT_EQ(found.count(subject), 1u) << subject << " was lost";
    } else {
      EXPECT_LE(found.size(), size_t(format.MaxMsgs) + 1);
      if (!reported.empty()) {
        EXPECT_EQ(found.count(reported.back()), 1u) << reported.back() << " was lost";
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_TRUE(completed) << "the writer never ran to its end";
  EXPECT_GE(runs, kMessagesPerRun * 3) << "fewer writes than messages: the injection did not reach them";
  std::printf("%s: killed at each of %d writes\n", format.Name, runs - 1);
  // The base still takes messages, numbered after everything it holds.
  int32_t highest = 0;
  CheckBase(path, highest);
  std::unique_ptr<tMessageBase> base;
  ASSERT_TRUE(OpenMessageBase(base, path));
  base->NewMessage();
  base->SetSubject("last");
  base->AddText(TextOf("last"));
  ASSERT_EQ(base->WriteMessage(), 0);
  EXPECT_GT(base->GetMessageNumber(), highest);
}

const Format kFormats[] = {
    {"Squish", "S", 0},
    {"SquishWithLimit", "S", 3},
    {"Hudson", "H", 0},
};

INSTANTIATE_TEST_SUITE_P(Formats, Crash, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.Name); });

}  // namespace
