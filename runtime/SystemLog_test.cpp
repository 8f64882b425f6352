// System log: both layouts and the separator, the 255-character cut, the
// header of a new file, nothing before the configuration is loaded, and
// whole lines when threads and processes append at once.
#include "runtime/SystemLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/Config.h"
#include "runtime/LogLines.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Tuesday 5 March 2002, 14:02:33.
LogStamp Example() {
  LogStamp s;
  s.Year = 2002;
  s.Month = 3;
  s.Day = 5;
  // 2 must come out as "Tue" in the separator line.
  s.DayOfWeek = 2;
  s.Hour = 14;
  s.Min = 2;
  s.Sec = 33;
  return s;
}

// Cuts the text at each CR LF and returns the lines without it. A last piece lacking CR LF is not
// returned but fails the check at the end; an empty text passes and gives no lines.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t p = bytes.find("\r\n", start);
    if (p == std::string::npos) break;
    lines.push_back(bytes.substr(start, p - start));
    start = p + 2;
  }
  // start is just past the last CR LF found, so it equals the size only when nothing follows that
  // line end.
  EXPECT_EQ(start, bytes.size()) << "log does not end with CR LF";
  return lines;
}

// Loads a configuration in memory whose log is logName.
void UseLog(const std::string& logName, int logStyle) {
  // The configuration outlives a single test, and one test frees it, so it is allocated only when
  // absent. Both records are then reset so that no setting of an earlier test carries over.
  if (!ConfigurationLoaded()) {
    ASSERT_TRUE(AllocateConfiguration());
  }
  *Configuration().Ra = ConfigRecord{};
  *Configuration().Qor = QorConfigRecord{};
  Configuration().Ra->LogStyle = uint8_t(logStyle);
  Configuration().Qor->UtilityLogFileName.Set(logName);
  // The log writer gets its path from DataFileName, so the table is built again after the new name
  // is set.
  BuildFileNameTable();
}

}  // namespace

TEST(LogLines, Layouts) {
  const std::string msg = "QorMAIL; POP3/SMTP mail utility fired up";
  struct Case {
    const char* what;
    std::string got;
    std::string want;
  } cases[] = {
      {"dated message", LogMessageLine(0, '>', msg, Example(), 1),
       "> 05-Mar 14:02:33 QR01 QorMAIL; POP3/SMTP mail utility fired up"},
      {"short message", LogMessageLine(1, '>', msg, Example(), 1),
       "> 14:02:33  QorMAIL; POP3/SMTP mail utility fired up"},
      {"separator", LogSeparatorLine(Example(), 1), "----------  Tue 05 Mar 02, QorBBS/OS2 v0.10.rc1 line #1"},
      {"dated header", LogHeaderLine(0, Example(), 1),
       "> 05-Mar 14:02:33 QR01 QorBBS/OS2 v0.10.rc1 system log created."},
      {"short header", LogHeaderLine(7, Example(), 1), "> 14:02:33  QorBBS/OS2 v0.10.rc1 system log created."},
      {"three-digit node", LogMessageLine(0, '!', "x", Example(), 123), "! 05-Mar 14:02:33 QR123 x"},
      {"separator node", LogSeparatorLine(Example(), 12), "----------  Tue 05 Mar 02, QorBBS/OS2 v0.10.rc1 line #12"},
      // Text from a peer (a reader's user name, a mail's subject) cannot start a line of its own.
      {"line breaks in the text", LogMessageLine(1, '>', std::string("user\r\n! 14:02:34  forged\0x", 26), Example(), 1),
       std::string("> 14:02:33  user  ! 14:02:34  forged x")},
  };
  // The case with line breaks passes its length, 26, because the text holds a zero byte that would
  // end a plain literal early. CR, LF and the zero byte each come out as one blank. The short
  // header is asked for with style 7 to show that a style other than 0 and 1 also gives the short
  // layout.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// The limit covers the whole line without its CR LF. The dated prefix "> 05-Mar 14:02:33 QR01 "
// takes 23 characters and leaves 232; the short prefix "> 14:02:33  " takes 12 and leaves 243. A
// longer node number would leave less.
TEST(LogLines, CutAt255Characters) {
  const std::string longText(400, 'x');
  struct Case {
    int style;
    size_t survive;  // message characters that remain
  } cases[] = {{0, 232}, {1, 243}};
  for (const Case& c : cases) {
    std::string line = LogMessageLine(c.style, '>', longText, Example(), 1);
    EXPECT_EQ(line.size(), 255u) << "style " << c.style;
    // Neither prefix contains an "x", so the first one found is where the message begins.
    EXPECT_EQ(line.size() - line.find('x'), c.survive) << "style " << c.style;
    // A message that just fits stays whole.
    std::string fits(c.survive, 'y');
    EXPECT_EQ(LogMessageLine(c.style, '>', fits, Example(), 1).substr(255 - c.survive), fits);
  }
}

TEST(SystemLog, NewFileHeaderThenLinesBothStyles) {
  TempDir dir;
  for (int style : {0, 1}) {
    std::string log = dir.File("style" + std::to_string(style) + ".log");
    UseLog(log, style);
    // The file does not exist yet, so this entry writes the header first. The empty message then
    // adds an empty line, and in style 1 a separator too: 4 lines in all for style 0, 5 for style
    // 1.
    LogEntry(' ', "");
    LogEntry('>', "first event");
    LogEntry('!', "refused");
    std::vector<std::string> lines = SplitCrLf(dir.Read("style" + std::to_string(style) + ".log"));
    // The entries carry the real clock, so the lines are matched by pattern rather than by fixed
    // text.
    std::string clock = R"(\d\d:\d\d:\d\d)";
    std::string dated = R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )" + clock + " QR01 ";
    std::vector<std::string> want;
    if (style == 0) {
      want = {"> " + dated + R"(QorBBS/OS2 v0\.10\.rc1 system log created\.)", "", "> " + dated + "first event",
              "! " + dated + "refused"};
    } else {
      want = {"> " + clock + R"(  QorBBS/OS2 v0\.10\.rc1 system log created\.)", "",
              R"(----------  (Sun|Mon|Tue|Wed|Thu|Fri|Sat) \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d, QorBBS/OS2 v0\.10\.rc1 line #1)",
              "> " + clock + "  first event", "! " + clock + "  refused"};
    }
    // Must stop the test on a mismatch, since the loop below indexes lines by the size of want.
    ASSERT_EQ(lines.size(), want.size()) << "style " << style;
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(want[i])))
          << "style " << style << " line " << i << ": got \"" << lines[i] << "\", want /" << want[i] << "/";
  }
}

// The first open succeeds on an existing file, so the creation step and its header are skipped.
TEST(SystemLog, ExistingFileGetsNoHeaderAndLongLinesAreCut) {
  TempDir dir;
  dir.Write("sys.log", "earlier line\r\n");
  UseLog(dir.File("sys.log"), 0);
  LogEntry('>', std::string(300, 'z'));
  std::vector<std::string> lines = SplitCrLf(dir.Read("sys.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_EQ(lines[1].size(), 255u);
  // The 23 characters of the dated prefix come first, then what is left of the 300.
  EXPECT_EQ(lines[1].substr(23), std::string(232, 'z'));
}

TEST(SystemLog, UnwritableLogIsLostSilently) {
  TempDir dir;
  // Neither the open nor the creation can succeed in a directory that does not exist, so the entry
  // is dropped without an error to the caller.
  UseLog(dir.File("missing-dir/sys.log"), 0);
  LogEntry('>', "goes nowhere");
  // An empty name takes another way out: the writer returns before it tries to open anything.
  UseLog("", 0);
  LogEntry('>', "goes nowhere either");
  EXPECT_FALSE(access(dir.File("missing-dir").c_str(), F_OK) == 0);
}

TEST(SystemLog, NothingBeforeConfigurationIsLoaded) {
  TempDir dir;
  // A valid log name is set up first, so that a missing file at the end is due to the freed
  // configuration and not to a missing name.
  UseLog(dir.File("sys.log"), 0);
  FreeConfiguration();
  ASSERT_FALSE(ConfigurationLoaded());
  LogEntry('>', "too early");
  LogEntry(' ', "");
  EXPECT_NE(access(dir.File("sys.log").c_str(), F_OK), 0) << "log file was created before the configuration";
}

// Four child processes and four threads write 300 numbered lines each to one new file. The mutex
// in the log code orders only the threads of one process; between processes, whole lines depend on
// each line being a single append.
TEST(SystemLog, EightConcurrentWritersLoseOrSplitNoLine) {
  TempDir dir;
  const std::string log = dir.File("shared.log");
  UseLog(log, 1);
  constexpr int kLines = 300;
  auto writer = [](const std::string& who) {
    for (int i = 0; i < kLines; ++i) LogEntry('>', who + " line " + std::to_string(i) + " " + std::string(150, '.'));
  };
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < 4; ++p)
    children.push_back(std::make_unique<ChildProcess>([&, p](ChildProcess&) {
      writer("process" + std::to_string(p));
      return 0;
    }));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(writer, "thread" + std::to_string(t));
  // Every writer must have ended before the file is read, or the counts below would be short.
  for (auto& t : threads) t.join();
  for (auto& c : children) EXPECT_EQ(c->Wait(), 0);

  std::vector<std::string> lines = SplitCrLf(dir.Read("shared.log"));
  std::map<std::string, int> next;  // writer -> next line number expected
  int headers = 0;
  std::regex line(R"(> \d\d:\d\d:\d\d  (\w+) line (\d+) \.{150})");
  for (const std::string& l : lines) {
    // The header is looked for at any position: another writer can append between the creation of
    // the file and the header line of the writer that created it.
    if (l.find("system log created.") != std::string::npos) {
      ++headers;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << "split or mixed line: \"" << l << "\"";
    int n = std::stoi(m[2]);
    // A writer not seen before starts at 0 in the map. Lines of different writers may mix, but
    // those of one writer must count up by one, so a lost, doubled or reordered line shows as a
    // wrong number.
    EXPECT_EQ(n, next[m[1]]) << "writer " << m[1] << " lost a line";
    next[m[1]] = n + 1;
  }
  // Creation with O_EXCL succeeds for one writer only, and that one writes the header.
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(next.size(), 8u);
  // Lines lost at the end of a writer's run leave no gap in its numbers; only this total shows
  // them.
  for (auto& [who, n] : next) EXPECT_EQ(n, kLines) << who;
}
