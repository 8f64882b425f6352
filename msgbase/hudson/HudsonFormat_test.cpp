// What the Hudson writer stores, compared byte for byte with records built
// from the format's offsets (HudsonTestFixture.h), and the limits of the
// format: boards 1 to 200, numbers up to 65534, 64 blocks of text.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "msgbase/hudson/HudsonMessageBase.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HudsonTestFixture.h"
#include "msgbase/MessageAreas.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

using namespace hudsonfixture;

namespace {

// Runs the Hudson writer on a fresh temporary directory and compares the stored files with bytes
// built independently by the fixture helpers. Each test starts with Base open on board 7; Post
// composes and stores one message, and ReadBase or Dir.Read fetches the result. Tests that replace
// files behind the base close it first and open it again, since an open base keeps its own file
// objects and a copy of the counters. Further base objects on the same directory stand for other
// boards.
class HudsonFormat : public ::testing::Test {
 protected:
  void SetUp() override { Open(Base, 7); }
  void TearDown() override { Base.CloseBase(); }

  // SetBasePath wants exactly three digits before the directory, so 7 becomes "007". ASSERT_EQ
  // leaves only this helper when it fails, which is also why the helper returns void.
  void Open(tHudsonMessageBase& base, int board) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", board);
    base.SetBasePath(digits + Dir.Path());
    ASSERT_EQ(base.OpenBase(), 0);
  }

  // An empty base that has handed out every number up to high.
  void ReopenAfterNumber(uint16_t high) {
    // Closing first makes the next OpenBase load the counters from the new record. All five files
    // are present, so nothing is created over it, and the empty index gives CountUncommitted
    // nothing to add.
    Base.CloseBase();
    Dir.Write("msginfo.bbs", Info(1, high, 0));
    Open(Base, 7);
  }

  // Returns the new message number, or the error code negated, so one comparison in a test covers
  // both outcomes: 1 is message 1, -kErrHudsonNumbersUsed a refusal.
  int32_t Post(tHudsonMessageBase& base, const std::string& text, uint8_t mailType = kMailTypeLocal) {
    base.SetMailType(mailType);
    base.NewMessage();
    base.SetFromName("Sysop");
    base.SetToName("Joe User");
    base.SetSubject("Hello");
    base.SetDateText("01-02-03");
    base.SetTimeText("04:05");
    base.SetExportPending(true);
    base.AddText(text);
    int32_t result = base.WriteMessage();
    return result == 0 ? base.GetMessageNumber() : -result;
  }

  TempDir Dir;
  tHudsonMessageBase Base;
};

// No file of the set is there, so OpenBase calls CreateBase: the lowest number starts at 1, the
// highest and the total at 0.
TEST_F(HudsonFormat, OpeningAnEmptyDirectoryCreatesTheFiles) {
  EXPECT_EQ(Dir.Read("msginfo.bbs"), Info(1, 0, 0));
  for (const char* name : {"msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"}) EXPECT_EQ(Dir.Read(name), "") << name;
}

// OpenBase and CreateBase treat a gap differently: opening refuses a set that has data and lacks a
// file, while an explicit CreateBase fills the gap with an empty file. BaseExists is true for such
// a set, because it is false only when none of the five files is there.
TEST_F(HudsonFormat, CreateMakesOnlyMissingFilesAndAnIncompleteSetDoesNotOpen) {
  Post(Base, "kept\r");
  Files before = ReadBase(Dir);
  Base.CloseBase();
  EXPECT_EQ(Base.CreateBase(100, 100), 0);
  EXPECT_TRUE(ReadBase(Dir) == before);
  unlink(Dir.File("msgtoidx.bbs").c_str());
  EXPECT_EQ(Base.OpenBase(), kErrHudsonFileSet);
  EXPECT_TRUE(Base.BaseExists());
  EXPECT_EQ(Base.CreateBase(100, 100), 0);
  EXPECT_EQ(Dir.Read("msgtoidx.bbs"), "");
  EXPECT_EQ(Dir.Read("msghdr.bbs"), before.Hdr) << "the existing files are left as they were";
  EXPECT_EQ(Dir.Read("msginfo.bbs"), before.Info);
}

// A block is a length byte and up to 255 characters. The 300 characters and the added carriage
// return make 301, that is 255 in the first block and 46 in the second, whose length byte is at
// offset 256.
TEST_F(HudsonFormat, MessageOfThreeHundredCharactersTakesTwoBlocks) {
  std::string text(300, 'x');
  ASSERT_EQ(Post(Base, text), 1);
  Header h;
  h.MsgNum = 1;
  h.NumBlocks = 2;
  h.Board = 7;
  h.PostTime = "04:05";
  h.PostDate = "01-02-03";
  h.WhoTo = "Joe User";
  h.WhoFrom = "Sysop";
  h.Subject = "Hello";
  Files f = ReadBase(Dir);
  EXPECT_EQ(f.Hdr, MessageHeader(h));
  EXPECT_EQ(f.Idx, IndexRecord(1, 7));
  EXPECT_EQ(f.ToIdx, ToIndex("Joe User"));
  EXPECT_EQ(f.Txt, Blocks(text + "\r"));
  EXPECT_EQ(uint8_t(f.Txt[256]), 46) << "45 characters and the closing carriage return";
  EXPECT_EQ(f.Info, Info(1, 1, 1, {{7, 1}}));
  EXPECT_EQ(Base.RecordNumber(), 0);
}

TEST_F(HudsonFormat, AttributeBitsAtTheirPlaces) {
  struct Flag {
    void (tMessageBase::*Set)(bool);
    size_t Offset;  // 24 MsgAttr, 25 NetAttr
    uint8_t Bit;
  };
  const Flag flags[] = {
      {&tMessageBase::SetPrivate, 24, 0x08},        {&tMessageBase::SetReceived, 24, 0x10},
      {&tMessageBase::SetLocal, 24, 0x40},          {&tMessageBase::SetKillSent, 25, 0x01},
      {&tMessageBase::SetSent, 25, 0x02},           {&tMessageBase::SetFileAttach, 25, 0x04},
      {&tMessageBase::SetCrash, 25, 0x08},          {&tMessageBase::SetReceiptRequest, 25, 0x10},
      {&tMessageBase::SetAuditRequest, 25, 0x20},   {&tMessageBase::SetReturnReceipt, 25, 0x40},
      {&tMessageBase::SetFileRequest, 25, 0x80},
  };
  size_t record = 0;
  // Each flag gets a message of its own, so record n starts at n * 187: SetLocal, third in the
  // table, is checked at 2 * 187 + 24 = 398. The other attribute byte must be zero, which also
  // shows that NewMessage drops the flag of the message before.
  for (const Flag& flag : flags) {
    Base.SetMailType(kMailTypeLocal);
    Base.NewMessage();
    (Base.*flag.Set)(true);
    ASSERT_EQ(Base.WriteMessage(), 0);
    std::string hdr = Dir.Read("msghdr.bbs");
    EXPECT_EQ(uint8_t(hdr[record * 187 + flag.Offset]), flag.Bit) << "bit " << int(flag.Bit);
    EXPECT_EQ(uint8_t(hdr[record * 187 + (flag.Offset == 24 ? 25 : 24)]), 0);
    ++record;
  }
}

// Three messages, one of each mail type, lie at header offsets 0, 187 and 374. The first two take
// one text block each, so the netmail text starts at byte 512. The local message is marked for
// export too, yet its attribute byte stays zero.
TEST_F(HudsonFormat, MailTypesSetTheExportBitsAndLists) {
  ASSERT_EQ(Post(Base, "local\r"), 1);
  ASSERT_EQ(Post(Base, "echo\r", kMailTypeEchomail), 2);
  Base.SetMailType(kMailTypeNetmail);
  Base.NewMessage();
  NetAddress orig{}, dest{};
  orig.Zone = 2, orig.Net = 280, orig.Node = 1, orig.Point = 5;
  dest.Zone = 1, dest.Net = 2, dest.Node = 3, dest.Point = 4;
  Base.SetOrigAddress(orig);
  Base.SetDestAddress(dest);
  Base.SetExportPending(true);
  Base.AddLine("net");
  ASSERT_EQ(Base.WriteMessage(), 0);
  std::string hdr = Dir.Read("msghdr.bbs");
  EXPECT_EQ(uint8_t(hdr[24]), 0x00);
  EXPECT_EQ(uint8_t(hdr[187 + 24]), 0x20);
  EXPECT_EQ(uint8_t(hdr[374 + 24]), 0x02 | 0x04);
  EXPECT_EQ(Get16(hdr, 374 + 12), 2);   // DestNet
  EXPECT_EQ(Get16(hdr, 374 + 14), 3);   // DestNode
  EXPECT_EQ(Get16(hdr, 374 + 16), 280); // OrigNet
  EXPECT_EQ(uint8_t(hdr[374 + 20]), 1); // DestZone
  EXPECT_EQ(uint8_t(hdr[374 + 21]), 2); // OrigZone
  // The lists hold 16-bit record numbers (counted from 0).
  EXPECT_EQ(Dir.Read("echomail.bbs"), Le16(1));
  EXPECT_EQ(Dir.Read("netmail.bbs"), Le16(2));
  // The points travel in kludge lines.
  EXPECT_EQ(Dir.Read("msgtxt.bbs").substr(512), Blocks("\x01" "FMPT 5\r\x01" "TOPT 4\rnet\r"));
  // Message 4 is record 3, and its entry is appended behind the first one in echomail.bbs.
  ASSERT_EQ(Post(Base, "echo again\r", kMailTypeEchomail), 4);
  EXPECT_EQ(Dir.Read("echomail.bbs"), Le16(1) + Le16(3));
}

// Both objects keep their own copy of the counters, loaded when the base was empty. The posts
// still get 1, 2 and 3, and GetActiveCount rereads msginfo.bbs, so each object sees what the other
// stored.
TEST_F(HudsonFormat, BoardsShareTheFilesAndCountApart) {
  tHudsonMessageBase other;
  Open(other, 12);
  Post(Base, "a\r");
  Post(other, "b\r");
  Post(Base, "c\r");
  EXPECT_EQ(Base.GetActiveCount(), 2);
  EXPECT_EQ(other.GetActiveCount(), 1);
  EXPECT_EQ(Dir.Read("msginfo.bbs"), Info(1, 3, 3, {{7, 2}, {12, 1}}));
  std::vector<int32_t> seen;
  for (Base.SeekFrom(1); Base.Found(); Base.SeekNext()) seen.push_back(Base.GetMessageNumber());
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 3}));
  // Asking for 1 lands on 2, the first message of board 12, since message 1 belongs to board 7.
  other.SeekFrom(1);
  ASSERT_TRUE(other.Found());
  other.ReadHeader();
  EXPECT_EQ(other.GetMessageNumber(), 2);
  EXPECT_EQ(other.GetBoard(), 12);
  // A search finds only this board's messages.
  std::vector<int32_t> mine;
  // The name is given in lower case although "Joe User" is stored: the search ignores case.
  for (Base.FindToUserFirst("joe user", ""); Base.ToUserFound(); Base.FindToUserNext()) mine.push_back(Base.GetMessageNumber());
  EXPECT_EQ(mine, (std::vector<int32_t>{1, 3}));
  other.CloseBase();
}

TEST_F(HudsonFormat, BoardsOutsideOneToTwoHundredAreRefused) {
  TempDir logDir;
  TestConfiguration cfg{logDir.Path()};
  cfg.Install();
  Files before = ReadBase(Dir);
  // "x12" is not three digits, so SetBasePath leaves board 0, the same as "000". Opening succeeds
  // for all four paths because the files belong to every board; the board is checked by each
  // operation instead. For GetActiveCount that check must come before the array access, as board 0
  // would index ActiveMsgs[-1].
  for (const char* path : {"000", "201", "999", "x12"}) {
    tHudsonMessageBase bad;
    bad.SetBasePath(path + Dir.Path());
    ASSERT_EQ(bad.OpenBase(), 0);
    bad.NewMessage();
    bad.AddLine("x");
    EXPECT_EQ(bad.WriteMessage(), kErrHudsonBoard) << path;
    EXPECT_EQ(bad.GetActiveCount(), 0);
    bad.SetLastRead(1, 5, 0);
    EXPECT_EQ(bad.GetLastRead(1, 0), 0);
    bad.SeekFrom(1);
    EXPECT_FALSE(bad.Found());
  }
  EXPECT_TRUE(ReadBase(Dir) == before);
  // The refused SetLastRead must not even create the file.
  EXPECT_NE(access(Dir.File("lastread.bbs").c_str(), F_OK), 0);
  EXPECT_NE(logDir.Read("system.log").find("Hudson board 201 is outside 1 to 200: message not stored"),
            std::string::npos)
      << logDir.Read("system.log");
}

// The limit is 65534 because 0xFFFF in an index record marks a deleted message. A message stored
// under 65535 would count as deleted at once.
TEST_F(HudsonFormat, NoNumberBeyond65534) {
  TempDir logDir;
  TestConfiguration cfg{logDir.Path()};
  cfg.Install();
  ReopenAfterNumber(65533);
  EXPECT_EQ(Post(Base, "last\r"), 65534);
  Files before = ReadBase(Dir);
  EXPECT_EQ(Post(Base, "one too many\r"), -kErrHudsonNumbersUsed);
  EXPECT_TRUE(ReadBase(Dir) == before) << "nothing was stored";
  EXPECT_NE(logDir.Read("system.log").find("has handed out every message number up to 65534"), std::string::npos)
      << logDir.Read("system.log");
  // The number must come back as unsigned; read as a signed 16-bit value, 65534 would be -2.
  Base.SeekFrom(1);
  ASSERT_TRUE(Base.Found());
  EXPECT_EQ(Base.GetMessageNumber(), 65534);
}

// A BBS on a DOS-named system keeps its base in MSGBASE/ with upper-case
// file names; the configuration may name the folder in lower case.
TEST_F(HudsonFormat, UpperCaseFolderAndFilesAreUsed) {
  Post(Base, "first\r");
  Base.CloseBase();
  ASSERT_EQ(mkdir(Dir.File("MSGBASE").c_str(), 0755), 0);
  for (const char* name : {"msginfo.bbs", "msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"}) {
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(uint8_t(c)));
    ASSERT_EQ(rename(Dir.File(name).c_str(), Dir.File("MSGBASE/" + upper).c_str()), 0);
  }
  tHudsonMessageBase dos;
  // The path names the folder in lower case and without a closing separator; SetBasePath adds the
  // separator and FileName resolves the case of the names. Were the files not found, OpenBase
  // would create a second, empty base.
  dos.SetBasePath("007" + Dir.File("msgbase"));
  ASSERT_EQ(dos.OpenBase(), 0);
  EXPECT_EQ(dos.GetActiveCount(), 1);
  EXPECT_EQ(Post(dos, "second\r"), 2);
  dos.CloseBase();
  EXPECT_EQ(Dir.Read("MSGBASE/MSGINFO.BBS"), Info(1, 2, 2, {{7, 2}}));
  struct stat st;
  // This check needs a file system that tells upper case from lower; elsewhere "msgbase" would
  // find MSGBASE.
  EXPECT_NE(stat(Dir.File("msgbase").c_str(), &st), 0) << "no second folder";
}

// 32767 is the highest signed 16-bit number. The first post reaches it without a warning, the
// second passes it and warns, and the third must not warn again.
TEST_F(HudsonFormat, PassingNumber32767IsWarnedOnce) {
  TempDir logDir;
  TestConfiguration cfg{logDir.Path()};
  cfg.Install();
  ReopenAfterNumber(32766);
  EXPECT_EQ(Post(Base, "a\r"), 32767);
  EXPECT_EQ(logDir.Read("system.log").find("32767"), std::string::npos) << "not passed yet";
  EXPECT_EQ(Post(Base, "b\r"), 32768);
  EXPECT_EQ(Post(Base, "c\r"), 32769);
  const std::string log = logDir.Read("system.log");
  const std::string warning = "has passed message number 32767: programs that read the numbers as signed fail";
  size_t at = log.find(warning);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "once: " << log;
  // Finds the start of the line that holds the warning; without a newline before it, the warning
  // is in the first line of the log.
  size_t line = log.rfind('\n', at);
  EXPECT_EQ(log[line == std::string::npos ? 0 : line + 1], '!') << "a warning line: " << log;
}

// Other tools lock byte 407 of msginfo.bbs, the suite's own convention
// byte 406: a writer holds both, so that a tool of either kind waits for it.
TEST_F(HudsonFormat, WriterHoldsBothLockBytesAgainstPlainLocks) {
  // The probe needs another process: record locks belong to the process, so a request from this
  // one would not conflict with its own lock. F_SETLK fails at once instead of waiting, and a lock
  // the child does get ends with the child, so one probe does not disturb the next.
  auto peerCanLock = [this](off_t byte) {
    return RunInChild([&] {
      int fd = ::open(Dir.File("msginfo.bbs").c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = byte;
      fl.l_len = 1;
      return fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 1 : 0;  // a classic record lock, as C tools take it
    });
  };
  ASSERT_TRUE(Base.LockBase());
  for (off_t byte : {406, 407}) EXPECT_EQ(peerCanLock(byte), 0) << "byte " << byte << " is held";
  EXPECT_EQ(peerCanLock(408), 1) << "nothing beyond";
  ASSERT_TRUE(Base.UnlockBase());
  for (off_t byte : {406, 407}) EXPECT_EQ(peerCanLock(byte), 1) << "byte " << byte << " is free again";
}

// 64 blocks of 255 characters hold 16320, so 680 of the 17000 are dropped, and the closing
// carriage return with them. On disk the length bytes count too: 64 * 256 = 16384 bytes.
TEST_F(HudsonFormat, TextKeepsSixtyFourBlocks) {
  TempDir logDir;
  TestConfiguration cfg{logDir.Path()};
  cfg.Install();
  std::string text(17000, 'y');
  ASSERT_EQ(Post(Base, text), 1);
  EXPECT_EQ(Dir.Read("msgtxt.bbs").size(), 64u * 256);
  EXPECT_EQ(Get16(Dir.Read("msghdr.bbs"), 10), 64);
  Base.SeekFrom(1);
  Base.ReadHeader();
  Base.StartText();
  std::string back;
  while (!Base.TextEnded()) back += Base.NextTextChar();
  EXPECT_EQ(back, std::string(16320, 'y'));
  EXPECT_NE(logDir.Read("system.log").find("Hudson message text cut to 16320 characters"), std::string::npos)
      << "the cut is logged: " << logDir.Read("system.log");
}

// The offsets chain up, each field being a length byte and its characters: time 27 + 1 + 5 = 33,
// date 33 + 1 + 8 = 42, receiver 42 + 1 + 35 = 78, sender 78 + 36 = 114, subject 114 + 73 = 187,
// the end of the record. A larger length byte would make a reader run into the next field.
TEST_F(HudsonFormat, LengthBytesNeverExceedTheirFields) {
  Base.NewMessage();
  Base.SetToName(std::string(200, 't'));
  Base.SetFromName(std::string(200, 'f'));
  Base.SetSubject(std::string(200, 's'));
  Base.SetDateText(std::string(20, '1'));
  Base.SetTimeText(std::string(20, '2'));
  ASSERT_EQ(Base.WriteMessage(), 0);
  std::string hdr = Dir.Read("msghdr.bbs");
  EXPECT_EQ(uint8_t(hdr[27]), 5);
  EXPECT_EQ(uint8_t(hdr[33]), 8);
  EXPECT_EQ(uint8_t(hdr[42]), 35);
  EXPECT_EQ(uint8_t(hdr[78]), 35);
  EXPECT_EQ(uint8_t(hdr[114]), 72);
  EXPECT_EQ(uint8_t(Dir.Read("msgtoidx.bbs")[0]), 35);
}

TEST_F(HudsonFormat, DateAndTimeArePaddedAndPunctuated) {
  struct Case {
    const char* Date;
    const char* Time;
    const char* WantDate;
    const char* WantTime;
  };
  // The first case lacks leading zeros, the second has foreign separators. Nothing is written; the
  // getters read the composed header.
  for (const Case& c : {Case{"5-06-24", "9:05", "05-06-24", "09:05"}, Case{"12/31/99", "23.59", "12-31-99", "23:59"}}) {
    Base.NewMessage();
    Base.SetDateText(c.Date);
    Base.SetTimeText(c.Time);
    EXPECT_EQ(Base.GetDateText(), c.WantDate);
    EXPECT_EQ(Base.GetTimeText(), c.WantTime);
  }
}

// Both marks replace the receiver's name in msgtoidx.bbs. Deleting also puts 0xFFFF over the index
// number, sets bit 0x01 in the header and lowers the active counts, while the highest number stays
// 2, so that number is not given out again.
TEST_F(HudsonFormat, ReceivedAndDeletedMarksInTheIndexes) {
  Post(Base, "a\r");
  Post(Base, "b\r");
  Base.SeekFrom(1);
  // The header must be loaded before a flag is changed, because RewriteHeader stores the header
  // held in memory.
  Base.ReadHeader();
  Base.SetReceived(true);
  Base.RewriteHeader();
  EXPECT_EQ(Base.LastError, 0);
  Base.SeekFrom(2);
  Base.ReadHeader();
  Base.DeleteMessage();
  Files f = ReadBase(Dir);
  EXPECT_EQ(f.ToIdx, ToIndex("* Received *") + ToIndex("* Deleted *"));
  EXPECT_EQ(f.Idx, IndexRecord(1, 7) + IndexRecord(0xFFFF, 7));
  EXPECT_EQ(uint8_t(f.Hdr[187 + 24]) & 0x01, 1);
  EXPECT_EQ(f.Info, Info(1, 2, 1, {{7, 1}}));
}

// 200 boards of two bytes make a 400-byte record for each user. User 2 on board 7 is at 2 * 400 +
// 6 * 2 = 812, and the records of users 0 and 1 before it are filled with zeros. A user beyond the
// end of the file reads as 0.
TEST_F(HudsonFormat, LastReadIsOneNumberPerBoardInFourHundredByteRecords) {
  Base.SetLastRead(2, 300, 0);
  std::string want(3 * 400, '\0');
  Put16(want, 2 * 400 + 6 * 2, 300);
  EXPECT_EQ(Dir.Read("lastread.bbs"), want);
  EXPECT_EQ(Base.GetLastRead(2, 0), 300);
  EXPECT_EQ(Base.GetLastRead(5, 0), 0);
}

TEST_F(HudsonFormat, AnUnevenTailIsRepairedBeforeTheNextWrite) {
  Post(Base, "one\r");
  Files good = ReadBase(Dir);
  Base.CloseBase();
  // A writer died after its text, header and receiver, before its index
  // record: those records belong to no message.
  Header ghost;
  ghost.MsgNum = 2;
  ghost.Board = 7;
  // The index keeps one record, so RepairTail cuts the headers to 187 bytes and the receivers to
  // 36, the odd "xx" included. It does not touch msgtxt.bbs: the ghost keeps block 1, and the next
  // text starts at block 2.
  Dir.Write("msgtxt.bbs", good.Txt + Blocks("ghost\r"));
  Dir.Write("msghdr.bbs", good.Hdr + MessageHeader(ghost));
  Dir.Write("msgtoidx.bbs", good.ToIdx + ToIndex("All") + "xx");
  Open(Base, 7);
  ASSERT_EQ(Post(Base, "two\r"), 2) << "the number the dead writer took is free";
  Files f = ReadBase(Dir);
  EXPECT_EQ(f.Hdr.size(), 2u * 187);
  EXPECT_EQ(f.ToIdx.size(), 2u * 36);
  EXPECT_EQ(f.Idx, good.Idx + IndexRecord(2, 7));
  EXPECT_EQ(Get16(f.Hdr, 187 + 8), 2) << "its text starts behind the ghost's block";
  Base.SeekFrom(2);
  Base.ReadHeader();
  Base.StartText();
  EXPECT_EQ(Base.ReadLine(79), "two");

  // A writer died after its index record, before the counters.
  Base.CloseBase();
  Header late;
  late.MsgNum = 3;
  late.Board = 7;
  f = ReadBase(Dir);
  // The index now ends with number 3 while the counters stop at 2. CountUncommitted walks back
  // from the end, counts 3 and stops at 2, which is already known; the post then makes four
  // messages of it.
  Dir.Write("msghdr.bbs", f.Hdr + MessageHeader(late));
  Dir.Write("msgtoidx.bbs", f.ToIdx + ToIndex("All"));
  Dir.Write("msgidx.bbs", f.Idx + IndexRecord(3, 7));
  Open(Base, 7);
  EXPECT_EQ(Post(Base, "four\r"), 4) << "number 3 is not handed out twice";
  EXPECT_EQ(Dir.Read("msginfo.bbs"), Info(1, 4, 4, {{7, 4}}));
}

}  // namespace
