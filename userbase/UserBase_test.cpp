// Lookup, reading, writing and repair of the user base on files laid out by
// hand from the record offsets, with a second process watching the index
// while it is rebuilt.
#include "userbase/UserBase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/Config.h"
#include "runtime/FileObject.h"
#include "runtime/NameCase.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

struct FixtureUser {
  std::string name;
  std::string handle;
  bool deleted = false;
};

// One users.bbs record built from the field offsets, not from UserRecord.
std::string UserBytes(const FixtureUser& u, uint8_t fill) {
  std::string rec(1016, char(fill));
  auto text = [&](size_t off, const std::string& s) {
    rec[off] = char(s.size());
    rec.replace(off + 1, s.size(), s);
  };
  text(0, u.name);
  text(266, u.handle);
  text(917, "");
  rec[434] = char(u.deleted ? 0x01 : 0x00);
  return rec;
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
  return s;
}

std::string IndexBytes(const std::vector<FixtureUser>& users) {
  std::string out;
  for (const auto& u : users) out += Le32(UpperNameCrc(u.name)) + Le32(UpperNameCrc(u.handle));
  return out;
}

class UserBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cfg.Install();
  }

  // users.bbs with matching usersidx.bbs and lastread.bbs.
  void WriteBase(const std::vector<FixtureUser>& users) {
    std::string bytes;
    for (size_t i = 0; i < users.size(); ++i) bytes += UserBytes(users[i], uint8_t(0x40 + i));
    Dir.Write("users.bbs", bytes);
    Dir.Write("usersidx.bbs", IndexBytes(users));
    Dir.Write("lastread.bbs", std::string(400 * users.size(), '\0'));
  }
  bool Exists(const std::string& name) {
    struct stat st;
    return ::stat(Dir.File(name).c_str(), &st) == 0;
  }

  TempDir Dir;
  TestConfiguration Cfg{Dir.Path()};
  ConfigRecord& Ra = Cfg.Ra;
};

const std::vector<FixtureUser> kUsers = {
    {"John Doe", "JD"},
    {"Ann Lee", "", true},  // deleted: a later Ann Lee is the live one
    {"J\x81rgen M\x81ller", "Juergen"},
    {"Ann Lee", "Annie"},
    {"Sysop", ""},
};

TEST_F(UserBaseTest, SearchByNameAndHandle) {
  WriteBase(kUsers);
  struct Case {
    std::string name;
    int32_t want;
  } cases[] = {
      {"John Doe", 0},
      {"  john   DOE  ", 0},  // trimmed, upper-cased, runs of spaces cut to one
      {"jd", 0},
      {"J\x9ARGEN M\x9ALLER", 2},  // cp437 capitals find the small letters
      {"j\x81rgen m\x81ller", 2},
      {"JUERGEN", 2},
      {"Ann Lee", 3},  // the deleted record 1 is skipped
      {"annie", 3},
      {"SYSOP", 4},
      {"John", -1},
      {"", -1},  // not every user without a handle
      {"   ", -1},
      {"Nobody At All", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SearchUser(c.name), c.want) << "search \"" << c.name << "\"";
}

// Lookups go through the index and the records held in memory; a change of
// the user files on disk is seen by the next search.
TEST_F(UserBaseTest, ChangedUserFilesAreSeenAtOnce) {
  WriteBase(kUsers);
  EXPECT_EQ(SearchUser("Sysop"), 4);
  EXPECT_EQ(SearchUser("New User"), -1);
  std::vector<FixtureUser> more = kUsers;
  more.push_back({"New User", ""});
  more[4].deleted = true;  // the sysop record is deleted in place
  WriteBase(more);
  EXPECT_EQ(SearchUser("New User"), 5);
  EXPECT_EQ(SearchUser("Sysop"), -1);
  UserRecord u;
  UserExtRecord ext;
  ASSERT_EQ(ReadUser(5, u, ext), 0);
  EXPECT_EQ(u.Name.Get(), "New User");
  // A record written through WriteUser is read back as written.
  u.Name.Set("Renamed User");
  ASSERT_EQ(WriteUser(ext, u, 5), 0);
  EXPECT_EQ(SearchUser("Renamed User"), 5);
  EXPECT_EQ(SearchUser("New User"), -1);
  ASSERT_EQ(ReadUser(5, u, ext), 0);
  EXPECT_EQ(u.Name.Get(), "Renamed User");
}

TEST_F(UserBaseTest, ReadAndWriteCarryUnknownBytes) {
  WriteBase(kUsers);
  UserRecord u;
  UserExtRecord ext;
  ASSERT_EQ(ReadUser(2, u, ext), 0);
  EXPECT_EQ(u.Name.Get(), "J\x81rgen M\x81ller");
  EXPECT_EQ(u.Handle.Get(), "Juergen");

  std::string before = Dir.Read("users.bbs");
  u.MsgsPosted = u.MsgsPosted + 1;
  u.Handle = "Jay";
  ASSERT_EQ(WriteUser(ext, u, 2), 0);
  std::string after = Dir.Read("users.bbs");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    bool inHandle = i >= 2 * 1016 + 266 && i < 2 * 1016 + 302;
    bool inCounter = i >= 2 * 1016 + 960 && i < 2 * 1016 + 962;
    if (!inHandle && !inCounter) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i << " changed";
    }
  }
  EXPECT_EQ(uint8_t(after[2 * 1016 + 960]), uint8_t(0x42 + 1));
  // The index follows the new handle at once.
  EXPECT_EQ(Dir.Read("usersidx.bbs").substr(2 * 8 + 4, 4), Le32(UpperNameCrc("JAY")));
  EXPECT_EQ(SearchUser("jay"), 2);
  EXPECT_EQ(SearchUser("juergen"), -1);
}

TEST_F(UserBaseTest, BadIndexesAreRefused) {
  WriteBase(kUsers);
  UserRecord u;
  UserExtRecord ext;
  EXPECT_EQ(ReadUser(5, u, ext), 100) << "record past the end";
  EXPECT_EQ(u.Name.Get(), "") << "record must be zeroed";
  EXPECT_EQ(ReadUser(-1, u, ext), 100);
  std::string before = Dir.Read("users.bbs");
  u.Name = "Intruder";
  EXPECT_NE(WriteUser(ext, u, 7), 0) << "a write past the end would leave a gap";
  EXPECT_NE(WriteUser(ext, u, -1), 0);
  EXPECT_EQ(Dir.Read("users.bbs"), before);
}

TEST_F(UserBaseTest, MissingIndexIsRebuiltAndLogged) {
  WriteBase(kUsers);
  ::unlink(Dir.File("usersidx.bbs").c_str());
  EXPECT_EQ(SearchUser("annie"), 3);
  EXPECT_EQ(Dir.Read("usersidx.bbs"), IndexBytes(kUsers));
  EXPECT_FALSE(Exists("USERSIDX.NEW"));
  EXPECT_NE(Dir.Read("system.log").find("Rebuilding user fast-index"), std::string::npos)
      << "log: " << Dir.Read("system.log");

  // A replacement left behind by a rebuild that died is cleared away.
  Dir.Write("USERSIDX.NEW", "half");
  EXPECT_EQ(RebuildUserIndex(), 0);
  EXPECT_EQ(Dir.Read("usersidx.bbs"), IndexBytes(kUsers));
  EXPECT_FALSE(Exists("USERSIDX.NEW"));
}

TEST_F(UserBaseTest, ShortLastReadIsExtendedWithZeros) {
  WriteBase(kUsers);
  std::string first(400, '\0');
  for (size_t i = 0; i < first.size(); ++i) first[i] = char(i % 251 + 1);
  Dir.Write("lastread.bbs", first + first);  // 2 of 5 records
  EXPECT_EQ(SearchUser("sysop"), 4);
  EXPECT_EQ(Dir.Read("lastread.bbs"), first + first + std::string(3 * 400, '\0'));
  EXPECT_NE(Dir.Read("system.log").find("Rebuilding user lastread index"), std::string::npos);

  // A missing lastread.bbs is made, one zero record per user.
  ::unlink(Dir.File("lastread.bbs").c_str());
  ASSERT_EQ(RebuildLastRead(), 0);
  EXPECT_EQ(Dir.Read("lastread.bbs"), std::string(5 * 400, '\0'));
  EXPECT_FALSE(Exists("LASTREAD.NEW"));
}

TEST_F(UserBaseTest, DamagedFilesFindNoPhantoms) {
  // users.bbs lost its last record and half of the one before: only whole
  // records count, and index entries beyond them match nobody.
  WriteBase(kUsers);
  std::string users = Dir.Read("users.bbs");
  Dir.Write("users.bbs", users.substr(0, 3 * 1016 + 500));
  EXPECT_EQ(SearchUser("John Doe"), 0);
  EXPECT_EQ(SearchUser("Annie"), -1) << "index entry 3 points into a cut record";
  EXPECT_EQ(SearchUser("Sysop"), -1) << "index entry 4 points past the end";

  // An empty users.bbs finds nobody; no users.bbs at all neither.
  Dir.Write("users.bbs", "");
  EXPECT_EQ(SearchUser("John Doe"), -1);
  ::unlink(Dir.File("users.bbs").c_str());
  EXPECT_EQ(SearchUser("John Doe"), -1);
  EXPECT_NE(RebuildUserIndex(), 0);
  EXPECT_TRUE(Exists("usersidx.bbs")) << "a failed rebuild keeps the old index";
}

TEST_F(UserBaseTest, UpperCaseNamesFromAnotherSystemAreFound) {
  WriteBase(kUsers);
  ASSERT_EQ(::rename(Dir.File("users.bbs").c_str(), Dir.File("USERS.BBS").c_str()), 0);
  ASSERT_EQ(::rename(Dir.File("usersidx.bbs").c_str(), Dir.File("USERSIDX.BBS").c_str()), 0);
  ::unlink(Dir.File("lastread.bbs").c_str());
  EXPECT_EQ(SearchUser("annie"), 3);
  ASSERT_EQ(RebuildUserIndex(), 0);
  EXPECT_EQ(Dir.Read("USERSIDX.BBS"), IndexBytes(kUsers));
  EXPECT_FALSE(Exists("usersidx.bbs")) << "the rebuild must replace the file that is there";
}

// Users described to qorsetup come out consistent: found by name and handle
// with no repair of the parallel files, passwords and forwarding as given.
TEST_F(UserBaseTest, UsersWrittenByQorsetup) {
  Dir.Write("system.txt",
            "[config.ra]\nMsgBasePath = msgbase\n"
            "[user 0]\nName = Sysop\nPassword = Secret\n"
            "[user 1]\nName = Gone User\nDeleted = yes\n"
            "[user 2]\nName = Gone User\nHandle = Back\nForwardTo = Sysop\n");
  std::string output;
  ASSERT_EQ(RunProgram({ProgramDirectory() + "/qorsetup", Dir.File("system.txt"), Dir.File("bbs")}, output), 0)
      << output;
  Ra.MsgBasePath = Dir.File("bbs/msgbase/");
  EXPECT_EQ(SearchUser("sysop"), 0);
  EXPECT_EQ(SearchUser("gone user"), 2);
  EXPECT_EQ(SearchUser("BACK"), 2);
  UserRecord u;
  UserExtRecord ext;
  ASSERT_EQ(ReadUser(0, u, ext), 0);
  EXPECT_TRUE(UserPasswordMatches(u, "SECRET"));
  EXPECT_FALSE(UserPasswordMatches(u, "other"));
  ASSERT_EQ(ReadUser(2, u, ext), 0);
  EXPECT_EQ(ForwardAddress(u), "Sysop");
  EXPECT_FALSE(Exists("system.log")) << "nothing needed rebuilding: " << Dir.Read("system.log");
}

// A second process polls usersidx.bbs while this one and a third rebuild it
// again and again: the file must always be there and always whole. Two
// rebuilders at once may refuse each other (sharing violation), never spoil
// each other's file.
TEST_F(UserBaseTest, IndexNeverMissingDuringRebuild) {
  std::vector<FixtureUser> many;
  for (int i = 0; i < 300; ++i) many.push_back({"User " + std::to_string(i), "H" + std::to_string(i)});
  WriteBase(many);
  const std::string idx = Dir.File("usersidx.bbs");
  const std::string stop = Dir.File("stop");
  const off_t whole = off_t(many.size() * 8);

  pid_t watcher = ::fork();
  ASSERT_GE(watcher, 0);
  if (watcher == 0) {
    int seen = 0;
    for (;;) {
      struct stat st;
      if (::stat(idx.c_str(), &st) != 0) ::_exit(1);   // missing
      if (st.st_size != whole) ::_exit(2);            // half written
      ++seen;
      if (::access(stop.c_str(), F_OK) == 0) ::_exit(seen > 0 ? 0 : 3);
    }
  }
  // 200 rebuilds, and on a busy machine (where the rival may hold the share
  // every time) more, until one of them has gone through.
  auto rebuildMany = [] {
    int done = 0;
    for (int i = 0; i < 200 || (done == 0 && i < 5000); ++i) {
      int rc = RebuildUserIndex();
      if (rc == 0) ++done;
      else if (rc != 32) return -rc;
    }
    return done;
  };
  pid_t rival = ::fork();
  ASSERT_GE(rival, 0);
  if (rival == 0) ::_exit(rebuildMany() < 0 ? 4 : 0);

  int done = rebuildMany();
  EXPECT_GT(done, 0) << "every rebuild refused, or one failed with " << -done;
  int status = 0;
  ASSERT_EQ(::waitpid(rival, &status, 0), rival);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the rival rebuilder failed";
  Dir.Write("stop", "");
  ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: index missing, 2: index seen half written";
  EXPECT_EQ(Dir.Read("usersidx.bbs"), IndexBytes(many));
  EXPECT_FALSE(Exists("USERSIDX.NEW"));
}

// A node that holds the index open for writing keeps it: replacing the file
// under it would send its writes to a file nobody reads any more.
TEST_F(UserBaseTest, RebuildLeavesAnIndexOpenForWritingAlone) {
  WriteBase(kUsers);
  const std::string stale = IndexBytes({kUsers[0]});
  Dir.Write("usersidx.bbs", stale);
  const std::string idx = Dir.File("usersidx.bbs");
  ChildProcess node([&](ChildProcess& self) {
    tFile f;
    f.Assign(idx);
    f.FileMode = kModeReadWriteShared;
    if (!f.Open(1)) return 1;
    self.Notify();
    self.AwaitNotice();
    return 0;
  });
  ASSERT_TRUE(node.AwaitNotice()) << "the node process could not open the index";
  EXPECT_EQ(RebuildUserIndex(), 32);
  EXPECT_EQ(Dir.Read("usersidx.bbs"), stale);
  EXPECT_FALSE(Exists("USERSIDX.NEW"));
  node.Notify();
  EXPECT_EQ(node.Wait(), 0);

  EXPECT_EQ(RebuildUserIndex(), 0) << "once the node has let go the rebuild goes through";
  EXPECT_EQ(Dir.Read("usersidx.bbs"), IndexBytes(kUsers));
}

}  // namespace
