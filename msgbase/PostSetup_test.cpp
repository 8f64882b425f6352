// A system described to qorsetup, messages posted into its JAM areas, and the
// bases listed by jamdump (a separate process reading them from disk).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "msgbase/PostMessage.h"
#include "runtime/Config.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

const char kSystem[] = R"(
[config.ra]
MsgBasePath = msgbase
Address 0 = 2:280/5
Address 1 = 1:2/3.4
OriginLine = "Default origin of the BBS"
[config.qor]
UtilityLogFileName = system.log
[area 1]
Name = Net mail
Kind = netmail
BasePath = jam/netmail
Aka = 1
[area 5]
Name = Chat
Kind = echomail
BasePath = jam/chat
[user 0]
Name = Sysop
Password = secret
[user 1]
Name = John Doe
Handle = JD
)";

TEST(PostIntoDescribedSystem, JamdumpListsWhatWasPosted) {
  TempDir dir;
  dir.Write("system.txt", kSystem);
  std::string output;
  ASSERT_EQ(RunProgram({ProgramDirectory() + "/qorsetup", dir.File("system.txt"), dir.File("bbs")}, output), 0)
      << output;

  // Start-up as the programs do it, from a directory without config.ra.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  ::setenv("QORBBS", dir.File("bbs").c_str(), 1);
  LoadConfiguration();
  BuildFileNameTable();

  int32_t number = 0;
  ASSERT_EQ(PostMessage(GetAreaRecordNumber(5), "All", "John Doe", "First post", PostFlags{},
                        {"Hello, world.", "Second line"}, number, "", "", "12-21-26", "10:11", ""),
            0);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(PostMessage(GetAreaRecordNumber(5), "John Doe", "Sysop", "Re: First post", PostFlags{}, {"Welcome!"},
                        number, "", "", "12-21-26", "10:12", "2:280/5 00000001"),
            0);
  EXPECT_EQ(number, 2);
  PostFlags priv;
  priv.Private = true;
  ASSERT_EQ(PostMessage(GetAreaRecordNumber(1), "Sysop", "Gateway", "Mail", priv, {"A netmail"}, number, "2:280/5",
                        "", "12-21-26", "10:13", ""),
            0);
  EXPECT_EQ(number, 1);

  ASSERT_EQ(RunProgram({ProgramDirectory() + "/jamdump", dir.File("bbs/jam/chat")}, output), 0) << output;
  for (const char* want : {
           "active 2\n",
           "highest 2\n",
           "message 1\nfrom: John Doe\nto: All\nsubject: First post\ndate: 12-21-26 10:11\norig: 2:280/5\n",
           "| \\x01PID: QorBBS/OS2 v0.10.rc1\n| \\x01MSGID: 2:280/5 ",
           "| Hello, world.\n| Second line\n| ---\n|  * Origin: Default origin of the BBS (2:280/5)\n",
           "message 2\nfrom: Sysop\nto: John Doe\nsubject: Re: First post\n",
           "| \\x01REPLY: 2:280/5 00000001\n",
           "| Welcome!\n| ---\n",
       })
    EXPECT_NE(output.find(want), std::string::npos) << "want \"" << want << "\" in:\n" << output;

  ASSERT_EQ(RunProgram({ProgramDirectory() + "/jamdump", dir.File("bbs/jam/netmail")}, output), 0) << output;
  for (const char* want : {"message 1\nfrom: Gateway\nto: Sysop\nsubject: Mail\n", "orig: 1:2/3.4\ndest: 2:280/5\n",
                           "| \\x01MSGID: 1:2/3.4 ", "| A netmail\n"}) {
    EXPECT_NE(output.find(want), std::string::npos) << "want \"" << want << "\" in:\n" << output;
  }
  EXPECT_EQ(output.find("| ---"), std::string::npos) << "netmail has no tear line";
  EXPECT_NE(output.find("private"), std::string::npos);

  // Exported: both areas are announced in the message-base directory.
  EXPECT_NE(dir.Read("bbs/msgbase/echomail.jam").find(dir.File("bbs/jam/chat")), std::string::npos);
  EXPECT_NE(dir.Read("bbs/msgbase/netmail.jam").find(dir.File("bbs/jam/netmail")), std::string::npos);
}

}  // namespace
