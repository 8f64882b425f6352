// The posting loop and the purge over "emailout.qor": failures counted only
// for refusals, a stopped run that leaves the rest untouched, the 21st
// failure purged with its log line, sent entries never sent again, the
// disclaimer kept out of the file, damaged entries, and purges killed at
// any moment (work file merged back, nothing lost or doubled).
#include "mailgate/OutgoingSpool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "mailgate/MailOptions.h"
#include "tests/support/SpoolFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

using spoolfixture::Entry;
using spoolfixture::Parse;

// The recipient's address goes into both the To line and the body, so the sender in Post can pick
// its answer by recipient and a test can find an entry by its address. MsgNum is left at Entry's
// default, which the purge logs as #-1.
Entry Outgoing(const std::string& to, int32_t tries = 0, int32_t attribute = 0) {
  Entry e;
  e.Name = "bbs.email";
  e.Area = 7;
  e.Tries = tries;
  e.Attribute = attribute;
  e.Text = "From: \"Ann\" <ann@bbs.example>\r\nTo: " + to + "\r\nSubject: s\r\n\r\nbody of " + to + "\r\n";
  return e;
}

// The spool, the work file and the log are reached through the current directory or Dir, so each
// test changes into a directory of its own and starts with no spool.
class PostLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    Cfg.Install();
    // getcwd returns the buffer it was given on success and null on failure, so this comparison is
    // the error check.
    ASSERT_EQ(getcwd(OldDir, sizeof OldDir), OldDir);
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    // The loop reads its options through MailSettings(), so each test starts from known values.
    // With a limit of 20 the purge drops an entry once its Tries reach 21.
    MailSettings().DisclaimerFile.clear();
    MailSettings().MaxSendTries = 20;
  }
  // TearDown runs before the fixture's members are destroyed, so the process has left the
  // directory by the time Dir goes away.
  void TearDown() override { ASSERT_EQ(chdir(OldDir), 0); }

  // Runs the loop; the sender answers by recipient: "refuse" refused at
  // RCPT TO, "stop" not judged, anything else sent.
  std::string Post() {
    testing::internal::CaptureStdout();
    PostOutgoing("emailout.qor", [this](std::string_view text, int32_t& stage, std::string& reason) {
      // The view points into the loop's message buffer, which is overwritten for the next entry,
      // so a copy is kept.
      Offered.emplace_back(text);
      if (text.find("To: refuse") != std::string_view::npos) {
        // The stage is what the loop prints as "(code: 2)".
        stage = 2;
        reason = "the server replied \"550 no\"";
        return PostResult::Refused;
      }
      if (text.find("To: stop") != std::string_view::npos) {
        reason = "connection to the server lost";
        return PostResult::StopRun;
      }
      // Stage and reason stay as the loop set them before the call, 0 and empty.
      return PostResult::Sent;
    });
    return testing::internal::GetCapturedStdout();
  }
  bool SpoolExists() { return access("emailout.qor", F_OK) == 0; }
  std::string Log() { return access(Dir.File("system.log").c_str(), F_OK) == 0 ? Dir.Read("system.log") : ""; }

  TempDir Dir;
  // Cfg is built from Dir's path, so it must be declared after Dir.
  TestConfiguration Cfg{Dir.Path()};
  char OldDir[4096];
  std::vector<std::string> Offered;
};

// The first entry gets its sent bit and is dropped by the purge that ends the loop. The second
// goes from 0 tries to 1, which is within the limit, and stays.
TEST_F(PostLoop, RefusalIsCountedAndKept) {
  Dir.Write("emailout.qor", spoolfixture::Bytes({Outgoing("ok@example.org"), Outgoing("refuse@example.org")}));
  std::string out = Post();
  EXPECT_NE(out.find("   Failed to send article #2 (code: 2)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   (1 messages processed)\n"), std::string::npos);
  EXPECT_NE(out.find("   (1 messages left in outbound)\n"), std::string::npos);
  std::string log = Log();
  EXPECT_NE(log.find("! "), std::string::npos);
  EXPECT_NE(log.find("Failed to send (SMTP) message #2\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Posting completed (1 articles processed)"), std::string::npos);
  EXPECT_NE(log.find("Purging completed (1 articles left)"), std::string::npos);
  // Comparing whole files shows that nothing but Tries changed on the way through the purge, which
  // cuts the text at its zero byte and writes one back.
  Entry want = Outgoing("refuse@example.org", 1);
  EXPECT_TRUE(Dir.Read("emailout.qor") == spoolfixture::Bytes(want));
  EXPECT_EQ(access(kPurgeWorkFile, F_OK), -1);
}

// StopRun leaves the loop before the record is rewritten, so the second entry keeps its 0 tries.
// The purge still runs, since nothing was damaged, and removes the sent first entry.
TEST_F(PostLoop, StoppedRunLeavesTheRestUntouched) {
  Dir.Write("emailout.qor", spoolfixture::Bytes({Outgoing("ok@example.org"), Outgoing("stop@example.org"),
                                                  Outgoing("never@example.org")}));
  std::string out = Post();
  EXPECT_EQ(Offered.size(), 2u) << "nothing is offered after the connection is gone";
  EXPECT_NE(out.find("Posting stopped at article #2 (connection to the server lost)"), std::string::npos);
  EXPECT_TRUE(Dir.Read("emailout.qor") ==
              spoolfixture::Bytes({Outgoing("stop@example.org"), Outgoing("never@example.org")}))
      << "no tries counted for mail the server never judged";
}

// The purge drops an entry only when Tries is above the limit: 20 becomes 21 and goes, 19 becomes
// 20 and stays.
TEST_F(PostLoop, TwentyFirstFailurePurges) {
  Dir.Write("emailout.qor", spoolfixture::Bytes({Outgoing("refuse@a.org", 20), Outgoing("refuse@b.org", 19)}));
  Post();
  EXPECT_EQ(Offered.size(), 2u) << "an entry that failed 20 times is tried once more";
  EXPECT_NE(Log().find("! " ), std::string::npos);
  EXPECT_NE(Log().find("Email message #-1 purged - unable to send"), std::string::npos);
  std::vector<Entry> left = Parse(Dir.Read("emailout.qor"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Tries, 20);
  EXPECT_NE(left[0].Text.find("refuse@b.org"), std::string::npos);
}

TEST_F(PostLoop, AllSentRemovesTheFile) {
  // An entry marked sent by a run that ended before its purge is not sent again.
  Dir.Write("emailout.qor", spoolfixture::Bytes({Outgoing("done@example.org", 0, kSpoolSent), Outgoing("ok@example.org")}));
  std::string out = Post();
  ASSERT_EQ(Offered.size(), 1u);
  EXPECT_NE(Offered[0].find("ok@example.org"), std::string::npos);
  EXPECT_NE(out.find("   (0 messages left in outbound)\n"), std::string::npos);
  // With no entry left the purge erases the spool instead of leaving an empty file.
  EXPECT_FALSE(SpoolExists());
}

// The disclaimer is appended to a copy of the text. Posting twice proves it: had it reached the
// file, the second offer would carry it two times.
TEST_F(PostLoop, DisclaimerGoesOutButNeverIntoTheFile) {
  Dir.Write("disclaimer.txt", "-- \nsent through the BBS\n");
  MailSettings().DisclaimerFile = Dir.File("disclaimer.txt");
  Entry e = Outgoing("refuse@example.org");
  Dir.Write("emailout.qor", spoolfixture::Bytes(e));
  Post();
  Post();
  ASSERT_EQ(Offered.size(), 2u);
  // The disclaimer follows a blank line, and its bare line feeds go out as CR LF.
  for (const std::string& sent : Offered) EXPECT_EQ(sent, e.Text + "\r\n-- \r\nsent through the BBS\r\n");
  std::vector<Entry> left = Parse(Dir.Read("emailout.qor"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Text, e.Text);
  EXPECT_EQ(left[0].Tries, 2);
  MailSettings().DisclaimerFile.clear();
}

// The sizes cover each way to fail the check: 0 is below the minimum of 1, 5242882 is one above
// the maximum, and 100000 is in range but runs past the end of the file.
TEST_F(PostLoop, DamagedEntryKeepsTheFile) {
  struct Row {
    int32_t TextSize;
  } rows[] = {{0}, {5242882}, {100000}};
  for (const Row& r : rows) {
    std::string bytes = spoolfixture::Bytes({Outgoing("ok@example.org"), Outgoing("ok2@example.org")});
    // Skips the first entry (a 521-byte record, its text and the zero byte) and overwrites the
    // TextSize field at offset 109 of the second record.
    spoolfixture::PutLE32(bytes, 521 + Outgoing("ok@example.org").Text.size() + 1 + 109, r.TextSize);
    Dir.Write("emailout.qor", bytes);
    Offered.clear();
    std::string out = Post();
    EXPECT_EQ(Offered.size(), 1u);
    EXPECT_NE(out.find("Damaged entry in emailout.qor"), std::string::npos) << out;
    EXPECT_NE(out.find("(posting stopped, emailout.qor kept as it is)"), std::string::npos);
    std::string now = Dir.Read("emailout.qor");
    EXPECT_EQ(now.size(), bytes.size());
    EXPECT_EQ(spoolfixture::GetLE32(now, 113), kSpoolSent) << "the first entry is marked sent in place";
    // Everything behind the first record, the damaged entry included, must be unchanged.
    EXPECT_TRUE(now.substr(521) == bytes.substr(521));
    // The purge alone refuses it as well.
    testing::internal::CaptureStdout();
    // The purge checks every entry before it creates the work file, so it gives up here without
    // writing anything.
    PurgeOutgoing(20, "emailout.qor");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(purging stopped, emailout.qor kept as it is)"), std::string::npos);
    EXPECT_TRUE(Dir.Read("emailout.qor") == now);
  }
  EXPECT_NE(Log().find("! "), std::string::npos);
  EXPECT_NE(Log().find("posting stopped, file kept"), std::string::npos);
}

// The loop returns as soon as the spool turns out to be missing, before it reaches the purge.
TEST_F(PostLoop, NoSpoolNoPurge) {
  std::string out = Post();
  EXPECT_NE(out.find("   (no articles to process)\n"), std::string::npos);
  EXPECT_EQ(out.find("Purging"), std::string::npos);
  EXPECT_NE(Log().find("Posting completed, no articles processed"), std::string::npos);
}

TEST_F(PostLoop, LeftoverWorkFileIsMergedBack) {
  Entry a = Outgoing("a@example.org"), b = Outgoing("b@example.org"), c = Outgoing("c@example.org");
  // A purge that died before its rename: the work file holds a subset.
  Dir.Write("emailout.qor", spoolfixture::Bytes({a, b}));
  // The spool already holds b with the same area and text, so the merge takes nothing from the
  // work file and only removes it.
  Dir.Write(kPurgeWorkFile, spoolfixture::Bytes(b));
  RecoverPurgeLeftover("emailout.qor");
  EXPECT_TRUE(Dir.Read("emailout.qor") == spoolfixture::Bytes({a, b}));
  EXPECT_EQ(access(kPurgeWorkFile, F_OK), -1);
  // Only the work file (an old purge erased the spool before moving it):
  // it becomes the spool, without the copy it was cut short in.
  unlink("emailout.qor");
  // 600 bytes hold b's record and 79 of its 88 text bytes. The size then reaches past the end of
  // the file, which ends the merge after a and c.
  Dir.Write(kPurgeWorkFile, spoolfixture::Bytes({a, c}) + spoolfixture::Bytes(b).substr(0, 600));
  RecoverPurgeLeftover("emailout.qor");
  EXPECT_TRUE(Dir.Read("emailout.qor") == spoolfixture::Bytes({a, c}));
  // Both with mail of their own: nothing lost, nothing doubled.
  Dir.Write(kPurgeWorkFile, spoolfixture::Bytes({c, b}));
  // c is already in the spool and is skipped, b is new and is appended behind the existing
  // entries, hence the order a, c, b.
  RecoverPurgeLeftover("emailout.qor");
  EXPECT_TRUE(Dir.Read("emailout.qor") == spoolfixture::Bytes({a, c, b}));
  EXPECT_NE(Log().find("merged into emailout.qor (1 entries taken, 1 already there)"), std::string::npos);
}

// A purge killed at any moment loses nothing: afterwards (and after the
// merge at the next start) the spool holds every waiting entry exactly
// once, or still the whole old file.
TEST_F(PostLoop, PurgeKilledAnywhereLosesNothing) {
  std::vector<Entry> all, waiting;
  for (int i = 0; i < 40; ++i) {
    Entry e = Outgoing("m" + std::to_string(i) + "@example.org", 0, i % 2 ? kSpoolSent : 0);
    // The long texts give the purge about 1.2 MB to read and 600 KB to write, so that a kill can
    // land in the middle of the work.
    e.Text += std::string(30000, 'x') + "\r\n";
    all.push_back(e);
    if (i % 2 == 0) waiting.push_back(e);
  }
  const std::string original = spoolfixture::Bytes(all);
  // The fixed seed repeats the same delays, but where a kill lands still depends on scheduling.
  std::mt19937 random(12345);
  int whole = 0, purged = 0;
  for (int trial = 0; trial < 30; ++trial) {
    Dir.Write("emailout.qor", original);
    // The purge refuses to start while a work file exists, so none may remain from the trial
    // before.
    unlink(kPurgeWorkFile);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::internal::CaptureStdout();
      PurgeOutgoing(20, "emailout.qor");
      // Ends the child at once, without running the rest of the test or the fixture's clean-up in
      // a second process.
      _exit(0);
    }
    usleep(useconds_t(random() % 6000));
    // SIGKILL cannot be deferred, so DeferStop does not help the purge here. A child that has
    // already finished keeps its process id until waitpid collects it.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    RecoverPurgeLeftover("emailout.qor");
    EXPECT_EQ(access(kPurgeWorkFile, F_OK), -1);
    std::string now = Dir.Read("emailout.qor");
    bool complete = false;
    std::vector<Entry> got = Parse(now, &complete);
    EXPECT_TRUE(complete);
    // Killed before the rename, the spool is the old file and the merge finds all the copies
    // already there. Killed after it, only the 20 waiting entries remain, in their old order.
    if (now == original) {
      ++whole;
    } else {
      ++purged;
      ASSERT_EQ(got.size(), waiting.size()) << "trial " << trial;
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].Text, waiting[i].Text);
    }
  }
  // The split depends on timing, so it is printed and not checked.
  std::printf("purge killed: %d times before its rename, %d after\n", whole, purged);
}

}  // namespace
