// PostMessage into Squish and Hudson areas of a system described to
// qorsetup, listed by jamdump -t (a separate process reading the bases from
// disk): the same header, kludges, tear and origin lines as in JAM, the
// Hudson point kludges of netmail and its export lists.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/HudsonTestFixture.h"
#include "msgbase/PostMessage.h"
#include "runtime/Config.h"
#include "tests/support/DescribedSystem.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

// Posts the same two echomails into a Squish and a Hudson area and a netmail into a second Hudson
// area, then has jamdump list each base and compares fragments of the listings. Both Hudson areas
// share one base, so the order of the posts fixes the numbers and records expected later: echomail
// first, netmail last.
const char kSystem[] = R"(
[config.ra]
MsgBasePath = msgbase
Address 0 = 2:280/5
Address 1 = 1:2/3.4
OriginLine = "Default origin of the BBS"
[config.qor]
UtilityLogFileName = system.log
[area 1]
Name = Squish chat
Kind = echomail
Format = S
BasePath = squish/chat
[area 2]
Name = Hudson chat
Kind = echomail
Format = H
[area 3]
Name = Hudson netmail
Kind = netmail
Format = H
Aka = 1
)";

std::string List(const std::string& typedPath) {
  std::string output;
  // A non-fatal check is needed here, as the ASSERT macros return without a value and don't
  // compile in a function that returns a string. After a failure the caller still gets whatever
  // was printed.
  EXPECT_EQ(RunProgram({ProgramDirectory() + "/jamdump", "-t", typedPath}, output), 0) << output;
  return output;
}

void ExpectAll(const std::string& output, std::initializer_list<const char*> wants) {
  // Non-fatal, so one run reports every missing fragment together with the listing.
  for (const char* want : wants) EXPECT_NE(output.find(want), std::string::npos) << "want \"" << want << "\" in:\n" << output;
}

TEST(PostSquishHudson, PostedMessagesListAsInJam) {
  TempDir dir;
  dir.Write("system.txt", kSystem);
  ASSERT_NO_FATAL_FAILURE(StartDescribedSystem(dir));

  // Area 1 is Squish and area 2 Hudson. Both bases start empty, so each pass must number its posts
  // 1 and 2.
  for (uint16_t area : {1, 2}) {
    int32_t number = 0;
    ASSERT_EQ(PostMessage({.AreaRecord = GetAreaRecordNumber(area),
                           .ToName = "All",
                           .FromName = "John Doe",
                           .Subject = "First post",
                           .Lines = {"Hello, world.", "Second line"},
                           .DateText = "12-21-26",
                           .TimeText = "10:11"},
                          number),
              0);
    EXPECT_EQ(number, 1);
    ASSERT_EQ(PostMessage({.AreaRecord = GetAreaRecordNumber(area),
                           .ToName = "John Doe",
                           .FromName = "Sysop",
                           .Subject = "Re: First post",
                           .Lines = {"Welcome!"},
                           .DateText = "12-21-26",
                           .TimeText = "10:12",
                           .ReplyId = "2:280/5 00000001"},
                          number),
              0);
    EXPECT_EQ(number, 2);
  }
  int32_t number = 0;
  ASSERT_EQ(PostMessage({.AreaRecord = GetAreaRecordNumber(3),
                         .ToName = "Sysop",
                         .FromName = "Gateway",
                         .Subject = "Mail",
                         .Lines = {"A netmail"},
                         .DestText = "2:280/5.7",
                         .DateText = "12-21-26",
                         .TimeText = "10:13"},
                        number),
            0);
  // The two posts in area 2 took 1 and 2; those in the Squish area have no part in this count.
  EXPECT_EQ(number, 3) << "Hudson numbers are shared by all boards";

  const std::string msgbase = dir.File("bbs/msgbase") + "/";
  // The typed path starts with the format letter; for Hudson, three digits for the board come
  // before the directory, so H002 lists area 2. Its "active 2" counts that board alone, though the
  // base holds three messages.
  for (const std::string& typed : {"S" + dir.File("bbs/squish/chat"), "H002" + msgbase}) {
    // Adds the typed path to any failure in this pass, which tells the two formats apart.
    SCOPED_TRACE(typed);
    ExpectAll(List(typed),
              {"active 2\n", "message 1\nfrom: John Doe\nto: All\nsubject: First post\ndate: 12-21-26 10:11\n",
               "| \\x01PID: QorBBS/OS2 v0.10.rc1\n| \\x01MSGID: 2:280/5 ",
               "| Hello, world.\n| Second line\n| ---\n|  * Origin: Default origin of the BBS (2:280/5)\n",
               "message 2\nfrom: Sysop\nto: John Doe\nsubject: Re: First post\n", "| \\x01REPLY: 2:280/5 00000001\n",
               "| Welcome!\n| ---\n"});
  }
  std::string netmail = List("H003" + msgbase);
  // The header shows both addresses without their points. Those are carried by kludges instead:
  // 1:2/3.4 gives FMPT 4 and 2:280/5.7 gives TOPT 7, while the MSGID keeps the full address.
  ExpectAll(netmail, {"message 3\nfrom: Gateway\nto: Sysop\nsubject: Mail\n", "orig: 1:2/3\ndest: 2:280/5\n",
                      "| \\x01FMPT 4\n| \\x01TOPT 7\n| \\x01PID: ", "| \\x01MSGID: 1:2/3.4 ", "| A netmail\n",
                      "netmail"});
  EXPECT_EQ(netmail.find("| ---"), std::string::npos) << "netmail has no tear line";

  // Hudson announces record numbers: 0 and 1 of board 2 as echomail, 2 as netmail.
  EXPECT_EQ(dir.Read("bbs/msgbase/echomail.bbs"), hudsonfixture::Le16(0) + hudsonfixture::Le16(1));  // 16-bit entries
  EXPECT_EQ(dir.Read("bbs/msgbase/netmail.bbs"), hudsonfixture::Le16(2));
}

}  // namespace
