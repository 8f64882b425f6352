// The fatal-error report from real faults: a helper program divides by zero
// or writes through a bad pointer, in a directory of its own; the exit code,
// the console text, "fatal.err", "bugrep.frm" and the system log are checked.
#include "runtime/FatalReport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "runtime/ConfigRecords.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

// The same path starts the helper in RunIn and names the program whose symbols addr2line reads in
// AddressResolvesWithAddr2line.
std::string Helper() { return ProgramDirectory() + "/qor_fault_helper"; }

// The shell changes into the directory first, so files the helper names relatively land there, and
// exec replaces the shell, so the status returned is the helper's own. The arguments are pasted in
// unquoted: "hooked divide" becomes two words, and a caller passing a path must quote it. The
// directory and helper paths must hold no single quote.
int RunIn(const TempDir& dir, const std::string& arguments, std::string& output) {
  return RunProgram({"/bin/sh", "-c", "cd '" + dir.Path() + "' && exec '" + Helper() + "' " + arguments},
                    output);
}

// Only text closed by the end mark counts as a line: "a\n\n" gives "a" and "", while "a\nb" gives
// just "a". A check on the count therefore also proves that the last line was ended. The end mark
// must not be empty, or the search would find it at the same place forever.
std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    lines.push_back(text.substr(start, at - start));
  return lines;
}

// A system directory with a configuration pair naming the BBS.
void WriteSystem(const TempDir& dir) {
  ConfigRecord ra{};
  ra.SystemPath = dir.Path() + "/";
  ra.MsgBasePath = dir.Path() + "/";
  ra.SystemName = "Night Owl BBS";
  ra.SysopName = "Sam Sysop";
  ra.Location = "Harbour Town";
  ra.MultiLine = 1;
  QorConfigRecord qor{};
  qor.UtilityLogFileName = dir.Path() + "/system.log";
  // The structs are written byte for byte, so their layout in memory has to be the layout of the
  // file.
  dir.Write("config.ra", std::string(reinterpret_cast<const char*>(&ra), sizeof ra));
  dir.Write("config.qor", std::string(reinterpret_cast<const char*>(&qor), sizeof qor));
}

// These two check the shape alone, since the moment of the fault is not known beforehand; 99:99:99
// would match as well.
const std::string kTime = R"(\d\d:\d\d:\d\d)";
const std::string kDate = R"(\d\d-\d\d-\d{4})";

// Name is the word passed to the helper. Fault is expected both as the exit code and as the number
// in the printed report, and Text as the description beside it.
struct FaultCase {
  const char* Name;
  int Fault;
  const char* Text;
};
const FaultCase kFaults[] = {
    {"divide", 200, "Division by zero"},
    {"pointer", 216, "General Protection fault"},
};

// The whole line must match, so the patterns need no anchors and stray text before or after fails.
// Both strings are printed on a mismatch because a bare true/false would not show what differed.
void ExpectMatch(const std::string& got, const std::string& pattern) {
  EXPECT_TRUE(std::regex_match(got, std::regex(pattern))) << "got \"" << got << "\", want /" << pattern << "/";
}

TEST(FatalReport, RealFaultsGiveExitCodeConsoleTextAndBothFiles) {
  for (const FaultCase& f : kFaults) {
    SCOPED_TRACE(f.Name);
    // Each case needs a fresh directory: fatal.err grows with every fault, so a second case in the
    // same place would find 14 lines instead of 7.
    TempDir dir;
    std::string out;
    ASSERT_EQ(RunIn(dir, f.Name, out), f.Fault) << out;

    std::vector<std::string> console = Lines(out, "\n");
    // The count is asserted, not just expected, because the lines below are indexed up to 4 and a
    // shorter list would be read past its end.
    ASSERT_EQ(console.size(), 5u) << out;
    EXPECT_EQ(console[0], "\x07");
    // The mark arrives as the single byte 0xFE, unlike the file-error report, whose mark reaches
    // stdout as three UTF-8 bytes. The space after \xFE also ends the escape; without it the A
    // would be taken as another hex digit.
    EXPECT_EQ(console[1], "\xFE A fatal error occured in this program:");
    ExpectMatch(console[2], "\xFE This program halted at " + kTime + " on " + kDate);
    // The address differs from build to build, so only its form is fixed: at least eight
    // upper-case hex digits.
    ExpectMatch(console[3], "\xFE Runtime error \\[" + std::to_string(f.Fault) + "\\] at \\[[0-9A-F]{8,}\\]\\.");
    EXPECT_EQ(console[4], std::string("\xFE ") + f.Text);

    std::vector<std::string> fatal = Lines(dir.Read("fatal.err"), "\r\n");
    // The two empty lines at the end belong to the block, which is how two faults add up to 14
    // lines.
    ASSERT_EQ(fatal.size(), 7u);
    EXPECT_EQ(fatal[0], "A fatal error occurred in this program");
    ExpectMatch(fatal[1], "Program halted at " + kTime + " on " + kDate);
    ExpectMatch(fatal[2], "Runtime error \\[" + std::to_string(f.Fault) + "\\] at \\[[0-9A-F]{8,}\\]\\.");
    EXPECT_EQ(fatal[3], f.Text);
    EXPECT_NE(fatal[4].find("\"bugrep.frm\""), std::string::npos) << fatal[4];
    EXPECT_EQ(fatal[5], "");
    EXPECT_EQ(fatal[6], "");

    std::vector<std::string> form = Lines(dir.Read("bugrep.frm"), "\r\n");
    ASSERT_EQ(form.size(), 15u);
    EXPECT_EQ(form[0], "");
    EXPECT_EQ(form[1], std::string(80, '-'));
    EXPECT_EQ(form[2], " QORBBS ERROR REPORT LOG ");
    EXPECT_EQ(form[3], std::string(80, '-'));
    EXPECT_EQ(form[4], "");
    EXPECT_EQ(form[5], "The program is part of...................: QorBBS/OS2 0.10.rc1");
    ExpectMatch(form[6], "Program name.............................: /.*qor_fault_helper");
    EXPECT_EQ(form[7], "Error....................................: " + std::to_string(f.Fault) + " / " + f.Text);
    ExpectMatch(form[8], "Time and Date............................: " + kTime + " / " + kDate);
    // This stays 0 even though the process itself ends with the fault number.
    EXPECT_EQ(form[9], "defExitCode..............................: 0");
    EXPECT_EQ(form[10], "Configuration not loaded.................: <nil>");
    EXPECT_EQ(form[11], "");
    EXPECT_EQ(form[12], "");
    EXPECT_EQ(form[13], "-- Open files ------------------------------------------------------------------");
    EXPECT_EQ(form[14], "");
  }
}

// The printed address is an offset addr2line resolves to the faulting function.
TEST(FatalReport, AddressResolvesWithAddr2line) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunIn(dir, "divide", out), 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(at \[([0-9A-F]+)\])")));
  // The match results point into the first output, so addr2line's answer needs a string of its
  // own; reusing the first would leave them dangling.
  std::string where;
  // With -f the function name is printed too, and -C turns it into readable C++. The source file
  // name checked below comes from debug information, so the helper must be built with it.
  ASSERT_EQ(RunProgram({"/usr/bin/addr2line", "-f", "-C", "-e", Helper(), "0x" + m[1].str()}, where), 0);
  EXPECT_NE(where.find("DivideByZero"), std::string::npos) << where;
  EXPECT_NE(where.find("FaultHelper.cpp"), std::string::npos) << where;
}

TEST(FatalReport, LoadedConfigurationFillsTheFormAndTheLog) {
  TempDir dir;
  WriteSystem(dir);
  std::string out;
  // The inner quotes keep the path one word, as RunIn hands the arguments to the shell unquoted.
  ASSERT_EQ(RunIn(dir, "config '" + dir.Path() + "' pointer", out), 216) << out;
  std::vector<std::string> form = Lines(dir.Read("bugrep.frm"), "\r\n");
  // Five system lines take the place of the single "Configuration not loaded" line: 15 - 1 + 5 =
  // 19.
  ASSERT_EQ(form.size(), 19u);
  EXPECT_EQ(form[10], "System name..............................: Night Owl BBS");
  EXPECT_EQ(form[11], "System operator..........................: Sam Sysop");
  EXPECT_EQ(form[12], "Location.................................: Harbour Town");
  EXPECT_EQ(form[13], "System path..............................: " + dir.Path() + "/");
  EXPECT_EQ(form[14], "Multiline system.........................: TRUE");
  const std::string log = dir.Read("system.log");
  // These look for fragments only, so neither the times nor the order of the log lines is fixed
  // here.
  EXPECT_NE(log.find("! "), std::string::npos) << log;
  EXPECT_NE(log.find("A fatal error occurred in this program\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("General Protection fault\r\n"), std::string::npos) << log;
}

TEST(FatalReport, TwoFaultsLeaveTwoBlocksAndTheLastForm) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunIn(dir, "divide", out), 200);
  ASSERT_EQ(RunIn(dir, "pointer", out), 216);
  // The log of faults is appended to, 7 + 7 lines, while the form is replaced: the checks below
  // find the second fault in it and no trace of the first.
  EXPECT_EQ(Lines(dir.Read("fatal.err"), "\r\n").size(), 14u);
  EXPECT_NE(dir.Read("bugrep.frm").find(": 216 / General Protection fault"), std::string::npos);
  EXPECT_EQ(dir.Read("bugrep.frm").find(": 200 /"), std::string::npos);
}

// Links planted where the report writes are never followed: what they point
// at stays as it was, and the report goes on without that file.
TEST(FatalReport, PlantedLinksAreNotFollowed) {
  TempDir dir;
  dir.Write("target", "precious");
  // Both names lead to one target, so a write through either link would show up in it.
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("bugrep.frm").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("fatal.err").c_str()), 0);
  std::string out;
  ASSERT_EQ(RunIn(dir, "pointer", out), 216);
  EXPECT_EQ(dir.Read("target"), "precious");
  EXPECT_NE(out.find("General Protection fault"), std::string::npos) << out;
}

// A report hook (the console's gives the terminal back) runs once, before
// anything of the report is printed; a normal end does not run it.
TEST(FatalReport, HooksRunOnceBeforeTheReport) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunIn(dir, "hooked divide", out), 200) << out;
  std::vector<std::string> console = Lines(out, "\n");
  // Six is the hook's line plus the five of a plain report; a hook run twice would make it seven.
  ASSERT_EQ(console.size(), 6u) << out;
  EXPECT_EQ(console[0], "hook ran");
  EXPECT_EQ(console[1], "\x07");
  EXPECT_EQ(console[5], "\xFE Division by zero");
  ASSERT_EQ(RunIn(dir, "hooked", out), 0);
  // The string still held the first run's report, so this also relies on RunProgram replacing the
  // output instead of adding to it.
  EXPECT_EQ(out, "");
}

TEST(FatalReport, NormalEndWritesNothing) {
  TempDir dir;
  std::string out;
  ASSERT_EQ(RunIn(dir, "", out), 0);
  EXPECT_EQ(out, "");
  // A stream whose file could not be opened is not good, whereas an empty file would open well;
  // the checks thus prove that the files were not even created.
  std::ifstream fatal(dir.File("fatal.err")), form(dir.File("bugrep.frm"));
  EXPECT_FALSE(fatal.good());
  EXPECT_FALSE(form.good());
}

}  // namespace
