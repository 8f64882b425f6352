// The mail gateway's private files: the spools ("email_in.qor",
// "emailout.qor", the toss's work file) and the collected ids
// ("email_in.uid") are created for their owner only and never opened
// through a symbolic link planted in their place - the link's target is
// neither emptied, overwritten nor read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mailgate/CollectedUids.h"
#include "mailgate/MailSpool.h"
#include "mailgate/SpoolToss.h"
#include "runtime/Config.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs body in a child with umask 0, so that only the mode asked for at
// creation decides who may read a new file.
int WithOpenUmask(const std::function<int()>& body) {
  return RunInChild([&] {
    umask(0);
    return body();
  });
}

}  // namespace

TEST(PrivateFiles, SpoolsAndIdsAreCreatedForTheirOwnerOnly) {
  TempDir dir;
  TestConfiguration config(dir.Path());
  config.Install();
  int rc = WithOpenUmask([&] {
    AppendSpool(dir.File("email_in.qor"), "Night Owl", 1, 1, "Subject: x\r\n\r\nhi\r\n", SpoolDirection::Incoming);
    AppendSpool(dir.File("emailout.qor"), "alt.test", 1, -1, "Subject: y\r\n\r\nho\r\n", SpoolDirection::Outgoing);
    const std::string text = "Subject: z\r\n\r\nhi\r\n";
    CollectedUids ids(dir.File("email_in.uid"), dir.File("email_in.qor"), "host:110 bbs");
    ids.Recover();
    ids.Append({CollectedEntry{"Night Owl", 1, 1, text}}, IdentifyMessage("UID-1", text));
    return 0;
  });
  ASSERT_EQ(rc, 0);
  for (const char* name : {"email_in.qor", "emailout.qor", "email_in.uid"})
    EXPECT_EQ(ModeOf(dir.File(name)), 0600u) << name << ": got mode " << std::oct << ModeOf(dir.File(name));
}

TEST(PrivateFiles, LinksPlantedInTheirPlaceAreNeverFollowed) {
  TempDir dir;
  TestConfiguration config(dir.Path());
  config.Install();
  const std::string precious = "precious contents\n";
  dir.Write("target", precious);
  // Appending a spool entry through a link ends the run (before the mail
  // would be deleted on the server), with the link's target untouched.
  for (const char* spool : {"email_in.qor", "emailout.qor"}) {
    std::string link = dir.File(spool);
    ASSERT_EQ(symlink(dir.File("target").c_str(), link.c_str()), 0);
    int rc = RunInChild([&] {
      AppendSpool(link, "Night Owl", 1, 1, "Subject: x\r\n\r\nhi\r\n", SpoolDirection::Incoming);
      return 0;
    });
    EXPECT_EQ(rc, 255) << spool << ": the append went through the link";
    EXPECT_EQ(dir.Read("target"), precious) << spool;
  }
  // A toss of a linked spool imports nothing and leaves it all in place.
  int imported = 0;
  int rc = RunInChild([&] {
    TossSpool(dir.File("email_in.qor"), [&](std::string&, const SpoolRecord&, std::string&) {
      ++imported;
      return 0;
    });
    return imported;
  });
  EXPECT_EQ(rc, 0) << "entries imported through the link";
  EXPECT_EQ(dir.Read("target"), precious);
  struct stat st {};
  EXPECT_EQ(lstat(dir.File("email_in.qor").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the toss removed or replaced the link";

  // Ids behind a link would let messages be deleted on the server unseen:
  // they are not read, and new ids are not written there. The linked file
  // holds the real record of a session killed after spooling UID-1.
  const std::string text = "Subject: z\r\n\r\nhi\r\n";
  const MessageIdentity spooled = IdentifyMessage("UID-1", text);
  TempDir other;
  ASSERT_EQ(RunInChild([&] {
              CollectedUids ids(other.File("email_in.uid"), other.File("email_in.qor"), "host:110 bbs");
              ids.Recover();
              ids.Append({CollectedEntry{"Night Owl", 1, 1, text}}, spooled);
              return 0;  // no Finish: the session was cut short
            }),
            0);
  dir.Write("ids", other.Read("email_in.uid"));
  ASSERT_EQ(unlink(dir.File("email_in.qor").c_str()), 0);
  dir.Write("email_in.qor", other.Read("email_in.qor"));
  ASSERT_EQ(symlink(dir.File("ids").c_str(), dir.File("email_in.uid").c_str()), 0);
  const std::string record = dir.Read("ids");
  rc = RunInChild([&] {
    CollectedUids ids(dir.File("email_in.uid"), dir.File("email_in.qor"), "host:110 bbs");
    ids.Recover();
    if (ids.SpooledBefore(spooled)) return 1;  // an id was read through the link
    ids.Append({CollectedEntry{"Night Owl", 1, 2, text + "more\r\n"}}, IdentifyMessage("UID-2", text + "more\r\n"));
    return 0;
  });
  EXPECT_EQ(rc, 255) << "1: an id was read through the link; 0: a session went on writing through it";
  EXPECT_EQ(dir.Read("ids"), record);
}
