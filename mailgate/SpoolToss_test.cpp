// The toss loop: every entry handed over once, failed imports kept, damaged
// entries stop the toss, and a toss killed half-way never posts an entry
// twice (checked with real child processes).
#include "mailgate/SpoolToss.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "runtime/Config.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

// An importer that notes every message number it posts in a file, so that
// posts made by a child process count as well.
struct Recorder {
  std::string File;
  int32_t operator()(std::string& /*text*/, const SpoolRecord& rec, std::string& /*reason*/) const {
    std::ofstream(File, std::ios::app) << int32_t(rec.MsgNum) << "\n";
    return 0;
  }
};

std::vector<int> Posted(const TempDir& dir) {
  std::vector<int> out;
  std::ifstream in(dir.File("posted.txt"));
  int n;
  while (in >> n) out.push_back(n);
  return out;
}

class Toss : public ::testing::Test {
 protected:
  // A system log in the test directory, so the toss's log lines can be read.
  void SetUp() override {
    Cfg.Install();
  }
  std::string Log() const { return std::ifstream(dir.File("system.log")).good() ? dir.Read("system.log") : ""; }
  std::string Spool() const { return dir.File("email_in.qor"); }
  void Fill(int count, const std::string& name = "Night Owl") {
    for (int i = 1; i <= count; ++i)
      AppendSpool(Spool(), name, 5, i, "Subject: " + std::to_string(i) + "\r\n\r\nbody\r\n",
                  SpoolDirection::Incoming);
  }
  std::string TossCapturing(const SpoolImporter& import, const SpoolPostedCheck& wasPosted = nullptr) {
    testing::internal::CaptureStdout();
    TossSpool(Spool(), import, wasPosted);
    return testing::internal::GetCapturedStdout();
  }
  TempDir dir;
  TestConfiguration Cfg{dir.Path()};
  ConfigRecord& Ra = Cfg.Ra;
  Recorder rec{dir.File("posted.txt")};
};

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST_F(Toss, ThreeEntriesForOneUser) {
  Fill(3);
  std::string out = TossCapturing(rec);
  EXPECT_EQ(Count(out, "Processing mail from Night Owl"), 1u) << out;
  EXPECT_NE(out.find("   (3 messages processed)"), std::string::npos) << out;
  EXPECT_EQ(Posted(dir), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(std::ifstream(Spool()).good()) << "spool should be gone";
  std::string log = Log();
  EXPECT_EQ(Count(log, "Tossing articles into message base"), 1u) << log;
  EXPECT_EQ(Count(log, "Tossing completed (3 articles processed)"), 1u) << log;
}

TEST_F(Toss, MissingSpool) {
  std::string out = TossCapturing(rec);
  EXPECT_NE(out.find("   (no articles to process)"), std::string::npos) << out;
  EXPECT_EQ(Count(Log(), "Tossing completed, no articles processed"), 1u) << Log();
}

TEST_F(Toss, FailedImportStaysForNextRun) {
  Fill(3);
  std::string before = dir.Read("email_in.qor");
  size_t entry = 521 + 21;  // each text "Subject: N\r\n\r\nbody\r\n" and its zero
  std::string second = before.substr(entry, entry);
  auto failSecond = [&](std::string& t, const SpoolRecord& r, std::string& reason) {
    if (r.MsgNum == 2) {
      reason = "no message area 5";
      return 2;
    }
    return rec(t, r, reason);
  };
  std::string out = TossCapturing(failSecond);
  EXPECT_NE(out.find("   (2 messages processed)"), std::string::npos) << out;
  EXPECT_EQ(Posted(dir), (std::vector<int>{1, 3}));
  EXPECT_TRUE(dir.Read("email_in.qor") == second) << "only the failed entry, unchanged, should be left";
  EXPECT_EQ(Count(Log(), "Message #2 for \"Night Owl\" not tossed (no message area 5)"), 1u) << Log();
  EXPECT_EQ(Count(Log(), "Tossing completed (2 articles processed)"), 1u) << Log();
  // The next run delivers it and removes the file.
  TossCapturing(rec);
  EXPECT_EQ(Posted(dir), (std::vector<int>{1, 3, 2}));
  EXPECT_FALSE(std::ifstream(Spool()).good());
}

TEST_F(Toss, DamagedEntryStopsTossAndKeepsFile) {
  struct Case {
    const char* what;
    int32_t textSize;
  } cases[] = {{"past the end", 5000}, {"larger than the buffer", int32_t(kMessageTextBytes + 1)}, {"zero", 0}};
  for (const auto& c : cases) {
    std::remove(Spool().c_str());
    std::remove(dir.File("posted.txt").c_str());
    Fill(3);
    std::string bytes = dir.Read("email_in.qor");
    size_t second = 521 + 21;
    for (int i = 0; i < 4; ++i) bytes[second + 109 + i] = char(uint32_t(c.textSize) >> (8 * i));
    dir.Write("email_in.qor", bytes);
    std::string out = TossCapturing(rec);
    EXPECT_NE(out.find("Damaged entry"), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(Posted(dir), (std::vector<int>{1})) << c.what;
    std::string after = dir.Read("email_in.qor");
    ASSERT_EQ(after.size(), bytes.size()) << c.what;
    // Only the delivered mark of the first entry differs.
    EXPECT_EQ(after.substr(second), bytes.substr(second)) << c.what;
    EXPECT_EQ(after[113], char(kSpoolIncoming | kSpoolPosting | kSpoolSent)) << c.what;
  }
}

// A collection killed while appending leaves its last entry short; nothing
// of it was deleted on the server, so the toss cuts it off and goes on.
TEST_F(Toss, IncompleteLastEntryIsCutOff) {
  struct Case {
    const char* what;
    size_t keep;  // bytes of the third entry left in the file
  } cases[] = {{"record cut", 300}, {"text cut", 521 + 10}, {"text without its zero", 521 + 20}};
  for (const auto& c : cases) {
    std::remove(Spool().c_str());
    std::remove(dir.File("posted.txt").c_str());
    std::remove(dir.File("system.log").c_str());
    Fill(3);
    std::string bytes = dir.Read("email_in.qor");
    dir.Write("email_in.qor", bytes.substr(0, 2 * (521 + 21) + c.keep));
    std::string out = TossCapturing(rec);
    EXPECT_EQ(Posted(dir), (std::vector<int>{1, 2})) << c.what;
    EXPECT_NE(out.find("   (2 messages processed)"), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(Count(Log(), "! "), 1u) << c.what << ": " << Log();
    EXPECT_NE(Log().find("Removed an incomplete entry at the end of " + Spool()), std::string::npos)
        << c.what << ": " << Log();
    EXPECT_FALSE(std::ifstream(Spool()).good()) << c.what;
  }
}

// NUL bytes inside an entry's text become blanks instead of ending the
// message there; NUL bytes in its name field are left out of the name.
TEST_F(Toss, NulBytesInTextAndName) {
  std::string text("Subject: a\0b\r\n\r\nfirst\0line\r\nsecond\r\n", 36);
  SpoolRecord r = MakeSpoolRecord("Night Owl", 5, 1, "x", SpoolDirection::Incoming);
  r.TextSize = int32_t(text.size() + 1);
  std::string name("Night\0 Owl\0", 11);
  std::string bytes(reinterpret_cast<const char*>(&r), sizeof r);
  bytes[0] = char(name.size());
  bytes.replace(1, name.size(), name);
  dir.Write("email_in.qor", bytes + text + std::string(1, '\0'));
  std::string gotText, gotName;
  TossCapturing([&](std::string& t, const SpoolRecord& rec, std::string&) {
    gotText = t;
    gotName = SpoolEntryName(rec);
    return 0;
  });
  EXPECT_EQ(gotText, "Subject: a b\r\n\r\nfirst line\r\nsecond\r\n");
  EXPECT_EQ(gotName, "Night Owl");
}

TEST_F(Toss, KilledTossDoesNotPostTwice) {
  Fill(4);
  // The child posts 1 and 2, then dies while posting 3 (before it is stored).
  ChildProcess child([&](ChildProcess&) {
    TossSpool(Spool(), [&](std::string& t, const SpoolRecord& r, std::string& reason) {
      if (r.MsgNum == 3) _exit(9);
      return rec(t, r, reason);
    });
    return 0;
  });
  EXPECT_EQ(child.Wait(), 9);
  EXPECT_EQ(Posted(dir), (std::vector<int>{1, 2}));
  TossCapturing(rec);
  EXPECT_EQ(Posted(dir), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(std::ifstream(Spool()).good());
}

TEST_F(Toss, KilledBetweenPostAndMark) {
  // Killed in the middle of posting entry 2: before its message was stored,
  // or after it was stored but before it was marked. The next run asks the
  // area only about that entry.
  struct Case {
    const char* when;
    bool storedBeforeDeath;
    std::vector<int> want;
  } cases[] = {{"before the store", false, {1, 2, 3}}, {"after the store", true, {1, 2, 3}}};
  for (const auto& c : cases) {
    std::remove(Spool().c_str());
    std::remove(dir.File("posted.txt").c_str());
    Fill(3);
    ChildProcess child([&](ChildProcess&) {
      TossSpool(Spool(), [&](std::string& t, const SpoolRecord& r, std::string& reason) {
        if (r.MsgNum == 2) {
          if (c.storedBeforeDeath) rec(t, r, reason);
          _exit(9);
        }
        return rec(t, r, reason);
      });
      return 0;
    });
    EXPECT_EQ(child.Wait(), 9) << c.when;
    std::vector<int> asked;
    auto wasPosted = [&](const std::string&, const SpoolRecord& r) {
      asked.push_back(r.MsgNum);
      std::vector<int> p = Posted(dir);
      return std::find(p.begin(), p.end(), int(r.MsgNum)) != p.end();
    };
    TossCapturing(rec, wasPosted);
    std::vector<int> got = Posted(dir);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want) << c.when;
    EXPECT_EQ(asked, (std::vector<int>{2})) << c.when;
    EXPECT_FALSE(std::ifstream(Spool()).good()) << c.when;
  }
}

TEST_F(Toss, TerminateDuringPostWaitsForTheMark) {
  Fill(3);
  ChildProcess child([&](ChildProcess& self) {
    TossSpool(Spool(), [&](std::string& t, const SpoolRecord& r, std::string& reason) {
      int32_t rc = rec(t, r, reason);
      if (r.MsgNum == 2) {
        self.Notify();      // the parent sends SIGTERM now
        usleep(300 * 1000);  // the post is still going on
      }
      return rc;
    });
    return 0;
  });
  ASSERT_TRUE(child.AwaitNotice());
  kill(child.Pid(), SIGTERM);
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
  EXPECT_EQ(Posted(dir), (std::vector<int>{1, 2}));
  TossCapturing(rec);
  EXPECT_EQ(Posted(dir), (std::vector<int>{1, 2, 3}));
}

}  // namespace
