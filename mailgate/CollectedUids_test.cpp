// Collected mail known again after a run that never finished its deletions:
// only entries of sessions on record count, only with the same id and text;
// an accepted QUIT ends the record; a message cut off inside its entries is
// cut away; the tag sits where its layout says.
#include "mailgate/CollectedUids.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "runtime/Dates.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

const char* kBox = "mail:110 bbs";

// A copy of this program started with QOR_RECOVER_IDS and QOR_RECOVER_SPOOL
// only runs the recovery of those files (under strace's fault injection).
[[maybe_unused]] const int kRecoverChild = [] {
  const char* ids = std::getenv("QOR_RECOVER_IDS");
  const char* spool = std::getenv("QOR_RECOVER_SPOOL");
  if (ids && spool) {
    CollectedUids(ids, spool, kBox).Recover();
    _exit(0);
  }
  return 0;
}();

struct Files {
  TempDir dir;
  std::string Ids = dir.File("email_in.uid");
  std::string Spool = dir.File("email_in.qor");
};

std::vector<CollectedEntry> Copies(const std::string& text, int n) {
  std::vector<CollectedEntry> out;
  for (int i = 0; i < n; ++i) out.push_back({"User " + std::to_string(i), 5, 1, text});
  return out;
}

// One session that spooled messages and was killed before its QUIT.
uint64_t KilledSession(Files& f, const std::vector<std::pair<std::string, std::string>>& messages) {
  CollectedUids ids(f.Ids, f.Spool, kBox);
  ids.Recover();
  for (const auto& [uid, text] : messages) {
    ids.Append(Copies(text, 1), IdentifyMessage(uid, text));
  }
  return ids.Session();  // no Finish: killed
}

TEST(CollectedUids, KilledSessionIsKnownByIdAndText) {
  Files f;
  KilledSession(f, {{"1", "first"}, {"2", "second"}});
  CollectedUids ids(f.Ids, f.Spool, kBox);
  ids.Recover();
  EXPECT_TRUE(ids.SpooledBefore(IdentifyMessage("1", "first")));
  EXPECT_TRUE(ids.SpooledBefore(IdentifyMessage("2", "second")));
  // The server hands out id 1 again for new mail: not the spooled message.
  EXPECT_FALSE(ids.SpooledBefore(IdentifyMessage("1", "new mail")));
  EXPECT_FALSE(ids.SpooledBefore(IdentifyMessage("3", "first")));
  // Another mailbox knows nothing of it.
  CollectedUids other(f.Ids, f.Spool, "mail:110 someone");
  other.Recover();
  EXPECT_FALSE(other.SpooledBefore(IdentifyMessage("1", "first")));
}

TEST(CollectedUids, AcceptedQuitClearsTheSessions) {
  Files f;
  KilledSession(f, {{"1", "first"}});
  {
    CollectedUids ids(f.Ids, f.Spool, kBox);
    ids.Recover();
    ids.Append(Copies("second", 1), IdentifyMessage("2", "second"));
    ASSERT_TRUE(ids.SyncSpool());
    ids.Finish(/*quitAccepted=*/true, CollectedUids::Walk::Whole);
  }
  EXPECT_FALSE(std::ifstream(f.Ids).good()) << "nothing left on record removes the file";
  // The spool still holds both (not tossed yet), but they stand for nothing:
  // the same ids and texts on the server now are new mail.
  CollectedUids ids(f.Ids, f.Spool, kBox);
  ids.Recover();
  EXPECT_FALSE(ids.SpooledBefore(IdentifyMessage("1", "first")));
  EXPECT_FALSE(ids.SpooledBefore(IdentifyMessage("2", "second")));
}

TEST(CollectedUids, UnansweredQuitOrPartialWalkKeepsWhatMayStillBeThere) {
  Files f;
  f.dir.Write("email_in.uid", "other:110 bob S 00000000000000aa\n");
  uint64_t first = KilledSession(f, {{"1", "first"}});
  uint64_t second = 0;
  {
    CollectedUids ids(f.Ids, f.Spool, kBox);
    ids.Recover();
    second = ids.Session();
    ids.Append(Copies("second", 1), IdentifyMessage("2", "second"));
    ids.Finish(/*quitAccepted=*/false, CollectedUids::Walk::Whole);
  }
  char a[17], b[17];
  std::snprintf(a, sizeof a, "%016llx", static_cast<unsigned long long>(first));
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(second));
  std::string lines = f.dir.Read("email_in.uid");
  EXPECT_NE(lines.find("other:110 bob S 00000000000000aa\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(std::string(kBox) + " S " + a + "\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(std::string(kBox) + " S " + b + "\n"), std::string::npos) << lines;
  {
    // Accepted, but the walk did not reach every message: only the
    // session's own deletions are known to be done.
    CollectedUids ids(f.Ids, f.Spool, kBox);
    ids.Recover();
    EXPECT_TRUE(ids.SpooledBefore(IdentifyMessage("2", "second")));
    ids.Append(Copies("third", 1), IdentifyMessage("3", "third"));
    ids.Finish(/*quitAccepted=*/true, CollectedUids::Walk::Partial);
  }
  lines = f.dir.Read("email_in.uid");
  EXPECT_NE(lines.find(std::string(" S ") + a), std::string::npos) << lines;
  EXPECT_NE(lines.find(std::string(" S ") + b), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5) << lines;  // S and I of each, other's S
}

TEST(CollectedUids, TossedSessionIsStillKnownButOnlyByItsText) {
  Files f;
  {
    // Cut short (no answer to QUIT), then tossed in the same run.
    CollectedUids ids(f.Ids, f.Spool, kBox);
    ids.Recover();
    ids.Append(Copies("first", 1), IdentifyMessage("1", "first"));
    ids.Finish(/*quitAccepted=*/false, CollectedUids::Walk::Partial);
  }
  std::remove(f.Spool.c_str());
  CollectedUids ids(f.Ids, f.Spool, kBox);
  ids.Recover();
  EXPECT_TRUE(ids.SpooledBefore(IdentifyMessage("1", "first")));
  EXPECT_FALSE(ids.SpooledBefore(IdentifyMessage("1", "other text under the same id")));
}

TEST(CollectedUids, LineCutOffByACrashDoesNotSwallowTheNextSession) {
  Files f;
  f.dir.Write("email_in.uid", "mail:110 bbs I 00000000000000");  // no line end
  KilledSession(f, {{"1", "first"}});
  CollectedUids ids(f.Ids, f.Spool, kBox);
  ids.Recover();
  EXPECT_TRUE(ids.SpooledBefore(IdentifyMessage("1", "first")));
}

TEST(CollectedUids, KilledBetweenEraseAndMoveOfARewrite) {
  Files f;
  KilledSession(f, {{"1", "first"}});
  std::string lines = f.dir.Read("email_in.uid");
  std::rename(f.Ids.c_str(), (f.Ids + ".$$$").c_str());
  CollectedUids ids(f.Ids, f.Spool, kBox);
  ids.Recover();
  EXPECT_TRUE(ids.SpooledBefore(IdentifyMessage("1", "first")));
  EXPECT_EQ(f.dir.Read("email_in.uid"), lines);
}

TEST(CollectedUids, MessageCutOffInsideItsEntriesIsCutAway) {
  struct Case {
    const char* Name;
    size_t KeepOfLast;  // bytes of the last message's two entries left by the kill
    bool LastKnown;
  } cases[] = {
      {"second copy missing", 521 + 7, false},
      {"inside the second copy's record", 521 + 7 + 100, false},
      {"inside the second copy's text", 521 + 7 + 521 + 3, false},
      {"whole", 2 * (521 + 7), true},
  };
  for (const Case& c : cases) {
    Files f;
    std::string before, full;
    {
      CollectedUids ids(f.Ids, f.Spool, kBox);
      ids.Recover();
      ids.Append(Copies("first", 1), IdentifyMessage("1", "first"));
      before = f.dir.Read("email_in.qor");
      // A message with two rule copies, killed inside their write.
      ids.Append(Copies("second", 2), IdentifyMessage("2", "second"));
      full = f.dir.Read("email_in.qor");
    }
    ASSERT_EQ(full.size(), before.size() + 2 * (521 + 7)) << c.Name;
    f.dir.Write("email_in.qor", full.substr(0, before.size() + c.KeepOfLast));
    // The I line of the second message came after its entries: not written.
    std::string lines = f.dir.Read("email_in.uid");
    lines.pop_back();
    f.dir.Write("email_in.uid", lines.substr(0, lines.rfind('\n') + 1));
    CollectedUids ids(f.Ids, f.Spool, kBox);
    ids.Recover();
    EXPECT_TRUE(ids.SpooledBefore(IdentifyMessage("1", "first"))) << c.Name;
    EXPECT_EQ(ids.SpooledBefore(IdentifyMessage("2", "second")), c.LastKnown) << c.Name;
    EXPECT_EQ(f.dir.Read("email_in.qor").size(), c.LastKnown ? full.size() : before.size()) << c.Name;
  }
}

TEST(CollectedUids, TagLayoutInTheReservedBytes) {
  Files f;
  CollectedUids ids(f.Ids, f.Spool, kBox);
  ids.Append(Copies("abc", 1), IdentifyMessage("UID-7", "abc"));
  std::string e = f.dir.Read("email_in.qor");
  ASSERT_EQ(e.size(), 521u + 4);
  // The fields every reader of the spool reads are those of any entry.
  EXPECT_EQ(e.substr(0, 7), std::string("\x06User 0", 7));
  EXPECT_EQ(e.substr(109, 4), std::string("\x04\0\0\0", 4));  // TextSize
  EXPECT_EQ(e.substr(113, 4), std::string("\x02\0\0\0", 4));  // Attribute: incoming
  EXPECT_EQ(e.substr(121, 4), "QUID");
  uint64_t session = ids.Session();
  EXPECT_EQ(e.substr(125, 8), std::string(reinterpret_cast<const char*>(&session), 8));  // little-endian host
  EXPECT_EQ(e.substr(141, 4), std::string("\x03\0\0\0", 4));  // text length
  EXPECT_EQ(e[145], 0);                                        // copy
  EXPECT_EQ(e[146], 1);                                        // copies
  EXPECT_EQ(e.substr(147, 6), "\x05UID-7");
  EXPECT_EQ(e.substr(218, 3), std::string(3, '\0'));
  // The time of collection, seconds since 1970 (little-endian), at 100 of the reserved bytes.
  uint32_t collected = 0;
  for (int i = 3; i >= 0; --i) collected = (collected << 8) | uint8_t(e[221 + i]);
  EXPECT_LE(std::abs(int64_t(collected) - int64_t(CurrentUnix())), 5);
  EXPECT_EQ(e.substr(225, 521 - 225), std::string(521 - 225, '\0'));
  EXPECT_EQ(e.substr(521), std::string("abc\0", 4));
}

TEST(CollectedUids, UnreadableEntryCutsNothing) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  Files f;
  KilledSession(f, {{"1", "first"}, {"2", "second"}, {"3", "third"}});
  const std::string before = f.dir.Read("email_in.qor");
  std::string self(4096, '\0');
  self.resize(size_t(std::max<ssize_t>(::readlink("/proc/self/exe", self.data(), self.size()), 0)));
  setenv("QOR_RECOVER_IDS", f.Ids.c_str(), 1);
  setenv("QOR_RECOVER_SPOOL", f.Spool.c_str(), 1);
  // The second read of the spool (the second entry's record) fails.
  std::string output;
  int code = RunProgram({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-P", f.Spool, "-e", "trace=read", "-e",
                         "inject=read:error=EIO:when=2", self},
                        output);
  unsetenv("QOR_RECOVER_IDS");
  unsetenv("QOR_RECOVER_SPOOL");
  ASSERT_EQ(code, 0) << output;
  EXPECT_TRUE(f.dir.Read("email_in.qor") == before) << "entries after an unreadable one were cut away";
}

}  // namespace
