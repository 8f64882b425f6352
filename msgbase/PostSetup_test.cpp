// A system described to qorsetup, messages posted into its JAM areas, and the
// bases listed by jamdump (a separate process reading them from disk).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "msgbase/PostMessage.h"
#include "runtime/Config.h"
#include "tests/support/DescribedSystem.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

// Describes a small BBS as text, starts it in a temporary directory, posts messages into its JAM
// areas and checks them through programs run on the resulting bases. Each test writes system.txt,
// starts the system, posts, then runs the reader and searches what it produced, so the posts must
// be complete on disk by then. One test covers echomail and netmail with jamdump; the other passes
// a single echomail through crashmail and takes the exported packet apart.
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
  // A fatal assertion inside a helper only leaves the helper, so this wrapper is what stops the
  // test before it posts into a system that failed to start.
  ASSERT_NO_FATAL_FAILURE(StartDescribedSystem(dir));
  std::string output;

  int32_t number = 0;
  ASSERT_EQ(PostMessage({.AreaRecord = GetAreaRecordNumber(5),
                         .ToName = "All",
                         .FromName = "John Doe",
                         .Subject = "First post",
                         .Lines = {"Hello, world.", "Second line"},
                         .DateText = "12-21-26",
                         .TimeText = "10:11"},
                        number),
            0);
  EXPECT_EQ(number, 1);
  // ReplyId is given as text here and must come back unchanged in the REPLY kludge searched for
  // below.
  ASSERT_EQ(PostMessage({.AreaRecord = GetAreaRecordNumber(5),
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
  PostFlags priv;
  priv.Private = true;
  ASSERT_EQ(PostMessage({.AreaRecord = GetAreaRecordNumber(1),
                         .ToName = "Sysop",
                         .FromName = "Gateway",
                         .Subject = "Mail",
                         .Flags = priv,
                         .Lines = {"A netmail"},
                         .DestText = "2:280/5",
                         .DateText = "12-21-26",
                         .TimeText = "10:13"},
                        number),
            0);
  // Numbering starts again at 1 because each JAM area has its own base; the two posts in area 5
  // don't count here.
  EXPECT_EQ(number, 1);

  ASSERT_EQ(RunProgram({ProgramDirectory() + "/jamdump", dir.File("bbs/jam/chat")}, output), 0) << output;
  // Each fragment is searched for on its own, so only the lines joined within one fragment are
  // tested for being adjacent. The doubled backslash matches the four printed characters \x01, not
  // the control byte. The MSGID fragment stops after the address, which leaves the serial
  // unchecked.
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
  // Aka = 1 in area 1 selects Address 1, hence 1:2/3.4 as origin and in the MSGID; area 5 sets no
  // Aka and posts as Address 0, 2:280/5.
  for (const char* want : {"message 1\nfrom: Gateway\nto: Sysop\nsubject: Mail\n", "orig: 1:2/3.4\ndest: 2:280/5\n",
                           "| \\x01MSGID: 1:2/3.4 ", "| A netmail\n"}) {
    EXPECT_NE(output.find(want), std::string::npos) << "want \"" << want << "\" in:\n" << output;
  }
  // This relies on RunProgram replacing the contents of output: the echomail listing held before
  // does contain a tear line.
  EXPECT_EQ(output.find("| ---"), std::string::npos) << "netmail has no tear line";
  EXPECT_NE(output.find("private"), std::string::npos);

  // Exported: both areas are announced in the message-base directory.
  EXPECT_NE(dir.Read("bbs/msgbase/echomail.jam").find(dir.File("bbs/jam/chat")), std::string::npos);
  EXPECT_NE(dir.Read("bbs/msgbase/netmail.jam").find(dir.File("bbs/jam/netmail")), std::string::npos);
}

// crashmail, an independent FTN tosser, reads an echomail we posted back out
// of the JAM base (RESCAN for a linked node) into a packet. Its amd64 build
// fails on every message after the first, even in bases it wrote itself, so
// only the first one is checked; its date is not checked either (that build
// misreads 32-bit times).
TEST(PostIntoDescribedSystem, CrashmailRescansWhatWasPosted) {
  const std::string crashmail = "/usr/bin/crashmail";
  // The skip returns from the test at once, so it comes before any directory or base is made.
  if (::access(crashmail.c_str(), X_OK) != 0) GTEST_SKIP() << "crashmail is not installed";
  TempDir dir;
  dir.Write("system.txt", R"(
[config.ra]
MsgBasePath = msgbase
Address 0 = 2:9999/1
OriginLine = "Our origin"
[area 5]
Name = Chat
Kind = echomail
BasePath = jam/chat
)");
  ASSERT_NO_FATAL_FAILURE(StartDescribedSystem(dir));
  std::string output;
  int32_t number = 0;
  // The literal is split after \x81 because a hex escape takes in every hex digit that follows,
  // and the b and e of "ber" would become part of it. The byte above 127 must reach the packet
  // unchanged.
  ASSERT_EQ(PostMessage({.AreaRecord = GetAreaRecordNumber(5),
                         .ToName = "All",
                         .FromName = "John Doe",
                         .Subject = "Hello crashmail",
                         .Lines = {"Line one", "Line two \x81" "ber"},
                         .DateText = "12-21-26",
                         .TimeText = "10:11"},
                        number),
            0);

  const std::string cm = dir.File("cm");
  // The empty entry makes cm itself. The outbound and tmp directories must exist even if crashmail
  // writes nothing, since directory_iterator throws on a missing one.
  for (const char* sub : {"", "/inbound", "/outbound", "/tmp"}) std::filesystem::create_directories(cm + sub);
  // The AREA line names the very base PostMessage wrote, and EXPORT names the node that RESCANNODE
  // asks for below. All paths lie under cm, so crashmail's files go away with the temporary
  // directory.
  dir.Write("cm/prefs", "SYSOP \"Test Sysop\"\nLOGFILE \"" + cm + "/crashmail.log\"\nLOGLEVEL 6\nDEFAULTZONE 2\n" +
                            "INBOUND \"" + cm + "/inbound\"\nOUTBOUND \"" + cm + "/outbound\"\nTEMPDIR \"" + cm +
                            "/tmp\"\nCREATEPKTDIR \"" + cm + "/tmp\"\nPACKETDIR \"" + cm + "/outbound\"\n" +
                            "AKA 2:9999/1\nNODE 2:9999/2 \"\" \"\"\nNETMAIL \"NETMAIL\" 2:9999/1 JAM \"" + cm +
                            "/netmail\"\nAREA \"CHAT\" 2:9999/1 JAM \"" + dir.File("bbs/jam/chat") +
                            "\"\nEXPORT 2:9999/2\n");
  // The exit status is not checked; the packet found below decides, and the captured output is
  // shown if there is none.
  RunProgram({crashmail, "SETTINGS", cm + "/prefs", "RESCAN", "CHAT", "RESCANNODE", "2:9999/2"}, output);

  std::string packet;
  // Both directories are searched, as a packet may still lie under its temporary name where it was
  // created. If several match, the last one visited is kept.
  for (const char* sub : {"/outbound", "/tmp"})
    for (const auto& entry : std::filesystem::directory_iterator(cm + sub)) {
      std::string name = entry.path().string();
      // Read takes a path relative to the temporary directory, so its path and the slash after it
      // are cut off: with /tmp/x as root, /tmp/x/cm/tmp/a.pkt becomes cm/tmp/a.pkt.
      if (name.ends_with(".pkt") || name.ends_with(".newpkt")) packet = dir.Read(name.substr(dir.Path().size() + 1));
    }
  // 58 + 34 = 92 bytes are the packet header and the fixed part of one message. Requiring more
  // than that keeps the fixed offsets used below inside the string.
  ASSERT_GT(packet.size(), 58u + 34u) << "no packet; crashmail said:\n" << output;

  // Packed message after the 58-byte packet header: type 2, six words, a
  // 20-byte date, then to, from, subject and text, each ended by a zero.
  ASSERT_EQ(packet[58], 2);
  size_t at = 58 + 14 + 20;
  // Returns the field at the current offset and moves past its zero, so the calls must follow the
  // order of the fields. Without a closing zero it takes the rest and stops at the end, after
  // which further calls give empty strings.
  auto next = [&] {
    size_t end = packet.find('\0', at);
    std::string field = packet.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? packet.size() : end + 1;
    return field;
  };
  EXPECT_EQ(next(), "All");
  EXPECT_EQ(next(), "John Doe");
  EXPECT_EQ(next(), "Hello crashmail");
  std::string text = next();
  // regex_match must cover the whole text, so the final [^]* takes everything after SEEN-BY or
  // PATH, carriage returns included. The serial may be any eight lowercase hex digits, and the
  // repeated group lets other kludge lines stand between MSGID and the first text line.
  const std::regex form(
      "AREA:CHAT\r\x01PID: QorBBS/OS2 v0\\.10\\.rc1\r\x01MSGID: 2:9999/1 [0-9a-f]{8}\r(\x01[^\r]*\r)*"
      "Line one\rLine two \x81" "ber\r---\r \\* Origin: Our origin \\(2:9999/1\\)\r(SEEN-BY|\x01PATH)[^]*");
  EXPECT_TRUE(std::regex_match(text, form)) << "text as crashmail exported it:\n" << text;
}

}  // namespace
