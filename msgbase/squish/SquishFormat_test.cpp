// What the Squish writer stores, compared byte for byte with records built
// from the format's offsets (SquishTestFixture.h), and what the reader makes
// of a base built that way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "msgbase/squish/SquishMessageBase.h"
#include "tests/support/SquishTestFixture.h"
#include "runtime/Dates.h"
#include "tests/support/TempDir.h"

using namespace squishfixture;

namespace {

// Checks the Squish message base in both directions: tests post through the public calls and
// compare the raw file bytes, or write hand-built files and read them back through the same calls.
// The fixture gives a test its own folder with a new, open, unlimited base at "area". Tests that
// replace files under that base first call CloseBase and then open it again, so that the files are
// read anew. Tests that need a limit, another path or another letter case use a separate
// tSquishMessageBase. The last test needs no base and checks the hash alone.
class SquishFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone is settled before the base writes anything, so a TZ value in the environment cannot
    // shift the arrival stamp that a test compares with the clock.
    unsetenv("TZ");
    ResetTimeZoneOffset();
    Path = Dir.File("area");
    Base.SetBasePath(Path);
    // Zero for both arguments sets no message limit: the test that posts 5300 messages relies on
    // none being dropped.
    ASSERT_EQ(Base.CreateBase(0, 0), 0);
    ASSERT_EQ(Base.OpenBase(), 0);
  }
  void TearDown() override { Base.CloseBase(); }

  // Writes one message with fixed sender, subject and date, so that only text and addressee vary.
  // The number returned is that of the message just written, because the cursor stands on it after
  // WriteMessage. The check is an EXPECT because a gtest ASSERT can only be used in a function
  // returning void.
  int32_t Post(const std::string& text, const std::string& to = "All") {
    Base.NewMessage();
    Base.SetFromName("Sysop");
    Base.SetToName(to);
    Base.SetSubject("s");
    Base.SetDateText("01-02-03");
    Base.SetTimeText("04:05");
    Base.AddText(text);
    EXPECT_EQ(Base.WriteMessage(), 0);
    return Base.GetMessageNumber();
  }

  // Both helpers read the file from disk while Base may still be open, so they show what
  // WriteMessage has already put there and not what the object holds in memory.
  std::string Sqd() const { return Dir.Read("area.sqd"); }
  std::string Sqi() const { return Dir.Read("area.sqi"); }

  // Declared ahead of Base, so it is destroyed after Base: members go in reverse order, and the
  // base is gone before its folder object is.
  TempDir Dir;
  std::string Path;
  tSquishMessageBase Base;
};

// The folders sub/dir do not exist beforehand, so CreateBase has to make them. The header keeps at
// most 78 characters of the path, hence the substr on the expected name.
TEST_F(SquishFormat, CreatedBaseIsAHeaderAndEmptyFiles) {
  tSquishMessageBase fresh;
  fresh.SetBasePath(Dir.File("sub/dir/new"));
  ASSERT_EQ(fresh.CreateBase(200, 10), 0);
  Header h;
  h.BaseName = Dir.File("sub/dir/new").substr(0, 78);
  h.MaxMsg = 200;
  h.KeepDays = 10;
  EXPECT_EQ(Dir.Read("sub/dir/new.sqd"), BaseHeader(h));
  EXPECT_EQ(Dir.Read("sub/dir/new.sqi"), "");
  EXPECT_EQ(Dir.Read("sub/dir/new.sql"), "");
}

// On a closed base that exists, CreateBase reports success and changes nothing; the limits 5 and 5
// would show up in the header bytes if it were written again. On an open base the same call is an
// error.
TEST_F(SquishFormat, CreateNeverReplacesAnExistingBase) {
  Post("kept\r");
  std::string sqd = Sqd(), sqi = Sqi();
  Base.CloseBase();
  EXPECT_EQ(Base.CreateBase(5, 5), 0);
  EXPECT_EQ(Sqd(), sqd);
  EXPECT_EQ(Sqi(), sqi);
  ASSERT_EQ(Base.OpenBase(), 0);
  EXPECT_EQ(Base.CreateBase(5, 5), kErrSquishCreateOpen);
}

TEST_F(SquishFormat, FirstMessageFrameHeaderAndIndexEntry) {
  Base.NewMessage();
  Base.SetFromName("Sysop");
  Base.SetToName("Joe User");
  Base.SetSubject("Hello");
  NetAddress orig{}, dest{};
  orig.Zone = 2, orig.Net = 280, orig.Node = 1, orig.Point = 5;
  dest.Zone = 1, dest.Net = 2, dest.Node = 3;
  Base.SetOrigAddress(orig);
  Base.SetDestAddress(dest);
  Base.SetDateText("01-02-03");
  Base.SetTimeText("04:05");
  Base.SetReplyTo(7);
  Base.SetFirstReply(9);
  Base.SetPrivate(true);
  Base.SetLocal(true);
  Base.AddKludgeLine("\x01MSGID: 2:280/1.5 12345678");
  Base.AddLine("\x01" "CHRS: IBMPC 2");  // a kludge opening the text joins the control information
  Base.AddLine("Line one");
  Base.AddLine("\x01" "PATH: 280/1");  // one after the text stays there
  ASSERT_EQ(Base.WriteMessage(), 0);
  EXPECT_EQ(Base.GetMessageNumber(), 1);

  // The literal is split after \x01 because a hex escape runs on through every hex digit, and the
  // C of CHRS is one. The closing zero is added as a char, since a zero inside a literal would end
  // the string built from it.
  const std::string control = std::string("\x01MSGID: 2:280/1.5 12345678\x01" "CHRS: IBMPC 2") + '\0';
  const std::string text = "Line one\r\x01" "PATH: 280/1\r";
  // The frame length counts the 238-byte message header, the control information, the text and one
  // closing zero, but not the 28-byte frame header. Here that is 238 + 41 + 22 + 1 = 302, so the
  // file is 256 + 28 + 302 = 586 bytes long.
  const uint32_t length = 238 + uint32_t(control.size() + text.size()) + 1;
  std::string sqd = Sqd();
  ASSERT_EQ(sqd.size(), 256 + 28 + length);
  Header h;
  h.BaseName = Path.substr(0, 78);
  h.NumMsg = h.HighMsg = 1;
  h.Uid = 2;
  h.BeginFrame = h.LastFrame = 256;
  h.EndFrame = 256 + 28 + length;
  EXPECT_EQ(sqd.substr(0, 256), BaseHeader(h));
  // A first message has no neighbours, so both links are 0. Frame length and message length are
  // equal because a frame added at the end of the file is made to measure.
  EXPECT_EQ(sqd.substr(256, 28), FrameHeader(0, 0, length, length, 0, uint32_t(control.size())));
  Message m;
  m.Attribute = 0x1 | 0x100 | kAttrUid;
  m.From = "Sysop";
  m.To = "Joe User";
  m.Subject = "Hello";
  uint16_t o[4] = {2, 280, 1, 5}, d[4] = {1, 2, 3, 0};
  std::copy(o, o + 4, m.Orig);
  std::copy(d, d + 4, m.Dest);
  // Date half first: 2003-01-02 and 04:05:00 in the packed DOS form.
  m.DateWritten = uint32_t((23 << 9) | (1 << 5) | 2) | (uint32_t((4 << 11) | (5 << 5)) << 16);
  // The arrival time is not known in advance, so it is copied from the file to let the whole
  // header be compared at once; the field gets its own check against the clock at the end.
  m.DateArrived = Get32(sqd, 256 + 28 + 168);
  m.ReplyTo = 7;
  m.FirstReply = 9;
  m.MsgNumber = 1;
  m.FtscDate = "02 Jan 03  04:05:00";
  EXPECT_EQ(sqd.substr(284, 238), MessageHeader(m));
  // The body starts at 256 + 28 + 238 = 522, with the control information directly ahead of the
  // text.
  EXPECT_EQ(sqd.substr(522), control + text + std::string(1, '\0'));
  EXPECT_EQ(Sqi(), IndexEntry(256, 1, Hash("Joe User")));
  // The arrival stamp is now, in the same swapped form.
  uint32_t arrived = m.DateArrived;
  // The file holds the date in the low half and PackedToUnix wants it in the high half, so the
  // halves are swapped back. The four seconds allow for DOS times counting in steps of two and for
  // the time the test itself takes.
  EXPECT_NEAR(PackedToUnix((arrived << 16) | (arrived >> 16)), CurrentUnix(), 4);
}

// Sets one attribute per message and reads the raw attribute word, the first field after the
// 28-byte frame header. kAttrUid is expected in all of them because the writer adds it on its own.
TEST_F(SquishFormat, EveryAttributeBitAtItsPlace) {
  struct Flag {
    void (tMessageBase::*Set)(bool);
    uint32_t Bit;
  };
  const Flag flags[] = {
      {&tMessageBase::SetPrivate, 0x1},         {&tMessageBase::SetCrash, 0x2},
      {&tMessageBase::SetReceived, 0x4},        {&tMessageBase::SetSent, 0x8},
      {&tMessageBase::SetFileAttach, 0x10},     {&tMessageBase::SetKillSent, 0x80},
      {&tMessageBase::SetLocal, 0x100},         {&tMessageBase::SetFileRequest, 0x800},
      {&tMessageBase::SetReceiptRequest, 0x1000}, {&tMessageBase::SetReturnReceipt, 0x2000},
      {&tMessageBase::SetAuditRequest, 0x4000},
  };
  uint32_t offset = 256;
  for (const Flag& f : flags) {
    Base.NewMessage();
    (Base.*f.Set)(true);
    ASSERT_EQ(Base.WriteMessage(), 0);
    std::string sqd = Sqd();
    EXPECT_EQ(Get32(sqd, offset + 28), f.Bit | kAttrUid) << "bit " << f.Bit;
    // Steps to the next frame: its header plus the frame length stored at offset 12. This works
    // because nothing is deleted here, so frames lie one after another in posting order.
    offset += 28 + Get32(sqd, offset + 12);
  }
  // Export pending is the scanned bit, inverted.
  Base.NewMessage();
  Base.SetExportPending(false);
  ASSERT_EQ(Base.WriteMessage(), 0);
  EXPECT_EQ(Get32(Sqd(), offset + 28), 0x10000u | kAttrUid);
  Base.SeekFrom(Base.GetMessageNumber());
  Base.ReadHeader();
  EXPECT_FALSE(Base.IsExportPending());
}

// Follows a base limited to three messages through six posts. A body of n characters needs 238 + n
// + 1 bytes, so 100 gives 339 and 10 gives 249.
TEST_F(SquishFormat, LimitFreesTheOldestAndReusesOnlyStrictlyLargerFrames) {
  Base.CloseBase();
  TempDir other;
  tSquishMessageBase limited;
  limited.SetBasePath(other.File("lim"));
  ASSERT_EQ(limited.CreateBase(3, 0), 0);
  ASSERT_EQ(limited.OpenBase(), 0);
  auto post = [&](size_t length) {
    limited.NewMessage();
    limited.SetToName("All");
    limited.AddText(std::string(length, 'x'));
    EXPECT_EQ(limited.WriteMessage(), 0);
    return limited.GetMessageNumber();
  };
  post(100);  // frame length 339 at 256
  post(10);
  post(10);
  // Message 4 needs 249 bytes and would fit the 339-byte frame of message 1, yet that frame is
  // still free afterwards. The new message is therefore placed first and the oldest is removed
  // after it.
  EXPECT_EQ(post(10), 4);
  std::string sqd = other.Read("lim.sqd"), sqi = other.Read("lim.sqi");
  ASSERT_EQ(sqi.size(), 36u) << "the oldest left the index";
  EXPECT_EQ(Get32(sqi, 4), 2u);
  EXPECT_EQ(Get32(sqd, 4), 3u);    // NumMsg
  EXPECT_EQ(Get32(sqd, 8), 3u);    // HighMsg
  EXPECT_EQ(Get32(sqd, 112), 256u);  // FreeFrame
  EXPECT_EQ(Get32(sqd, 116), 256u);  // LastFreeFrame
  EXPECT_EQ(Get32(sqd, 104), Get32(sqi, 0));  // BeginFrame: the new oldest
  EXPECT_EQ(Get16(sqd, 256 + 24), 1u) << "the frame is marked free";
  // Offsets 4 and 8 of a frame header are NextFrame and PrevFrame; the old link to message 2 has
  // to be gone, or a walk of the free chain would run into a live message.
  EXPECT_EQ(sqd.substr(256 + 4, 8), Le32(0) + Le32(0)) << "alone in the free chain";
  EXPECT_EQ(limited.GetActiveCount(), 3);
  EXPECT_EQ(limited.GetDisplayNumber(), 3) << "the cursor stays on the new message";

  // Needing exactly the frame's 339 bytes does not reuse it ...
  uint32_t end = Get32(sqd, 120);
  // TakeFreeFrame skips lengths equal to the need, so the message lands at the former EndFrame.
  // Offset 24 of the index is the frame offset of its third and newest entry.
  post(100);
  sqi = other.Read("lim.sqi");
  EXPECT_EQ(Get32(sqi, 24), end);
  // ... needing fewer does.
  EXPECT_EQ(post(99), 6);
  sqi = other.Read("lim.sqi");
  ASSERT_EQ(sqi.size(), 36u);
  EXPECT_EQ(Get32(sqi, 24), 256u);
  EXPECT_EQ(Get32(sqi, 28), 6u);
  // The message needs 338 bytes, but the frame length must stay 339: it tells how far the frame
  // reaches, whatever part of it the message uses.
  EXPECT_EQ(Get32(other.Read("lim.sqd"), 256 + 12), 339u) << "a reused frame keeps its length";

  std::vector<int32_t> left;
  // Message 1 is gone, so SeekFrom(1) stops at the next higher number, 4. Message 6 lies at the
  // lowest offset in the file but is still read last, because the order comes from the index and
  // not from the place of the frames.
  for (limited.SeekFrom(1); limited.Found(); limited.SeekNext()) {
    limited.ReadHeader();
    EXPECT_EQ(limited.LastError, 0);
    left.push_back(limited.GetMessageNumber());
  }
  EXPECT_EQ(left, (std::vector<int32_t>{4, 5, 6}));
}

// The index is sized from its file, at 12 bytes an entry, with no fixed upper count. Nothing was
// deleted, so numbers and positions agree and message 5299 is the last but one.
TEST_F(SquishFormat, IndexLongerThanFiftyTwoHundredEntries) {
  const int count = 5300;
  for (int i = 0; i < count; ++i) Post("m\r");
  Base.CloseBase();
  EXPECT_EQ(Sqi().size(), size_t(count) * 12) << "unlocking kept every entry";
  ASSERT_EQ(Base.OpenBase(), 0);
  EXPECT_EQ(Base.IndexCount(), count);
  Base.SeekFrom(5299);
  ASSERT_TRUE(Base.Found());
  EXPECT_EQ(Base.GetMessageNumber(), 5299);
  EXPECT_EQ(Base.GetHighestNumber(), count);
  EXPECT_EQ(Post("one more\r"), count + 1);
}

// The dot in the folder name must survive while the .sqd at the end is cut; otherwise the files
// would land beside the folder or be called area.sqd.sqd.
TEST_F(SquishFormat, ExtensionCutOnlyInTheLastComponent) {
  tSquishMessageBase dotted;
  dotted.SetBasePath(Dir.File("bbs.d/area.sqd"));
  ASSERT_EQ(dotted.CreateBase(0, 0), 0);
  struct stat st;
  EXPECT_EQ(stat(Dir.File("bbs.d/area.sqd").c_str(), &st), 0);
  EXPECT_TRUE(dotted.BaseExists());
  ASSERT_EQ(dotted.OpenBase(), 0);
}

// The .sql file is a plain array of 32-bit values, so user 3 is at byte 12 and the gap before it
// reads as zeros. Writing user 1 later leaves user 3 alone, and a user past the end of the file
// reads as 0.
TEST_F(SquishFormat, LastReadAtFourTimesTheUserNumber) {
  EXPECT_EQ(Base.GetLastRead(3, 0), 0);
  Base.SetLastRead(3, 77, 0);
  EXPECT_EQ(Dir.Read("area.sql"), std::string(12, '\0') + Le32(77));
  Base.SetLastRead(1, 5, 0);
  EXPECT_EQ(Dir.Read("area.sql"), std::string(4, '\0') + Le32(5) + std::string(4, '\0') + Le32(77));
  EXPECT_EQ(Base.GetLastRead(3, 0), 77);
  EXPECT_EQ(Base.GetLastRead(9, 0), 0);
}

TEST_F(SquishFormat, ReadsABaseBuiltFromTheOffsets) {
  Base.CloseBase();
  Message a;
  a.Attribute = 0x4 | 0x8 | 0x10000;
  a.From = std::string(36, 'F');  // fills the field: no zero
  a.To = "Joe User";
  a.Subject = "Re: things";
  // Packed DOS years count from 1980, so 44 is 2024, giving 12-31-24; the time in the upper half
  // is 23:59.
  a.DateWritten = uint32_t((44 << 9) | (12 << 5) | 31) | (uint32_t((23 << 11) | (59 << 5)) << 16);
  a.ReplyTo = 3;
  // The last line has no carriage return, and the reader must still deliver it and then report the
  // end of the text.
  a.Text = "first\rsecond";
  Message b;
  b.Text = "b";
  Files f = BuildBase({a, b});
  WriteBase(Dir, "area", f);
  ASSERT_EQ(Base.OpenBase(), 0);
  EXPECT_EQ(Base.GetActiveCount(), 2);
  EXPECT_EQ(Base.GetHighestNumber(), 2);
  Base.SeekFrom(1);
  ASSERT_TRUE(Base.Found());
  Base.ReadHeader();
  EXPECT_EQ(Base.LastError, 0);
  EXPECT_EQ(Base.GetFromName(), std::string(36, 'F'));
  EXPECT_EQ(Base.GetToName(), "Joe User");
  EXPECT_EQ(Base.GetSubject(), "Re: things");
  EXPECT_EQ(Base.GetDateText(), "12-31-24");
  EXPECT_EQ(Base.GetTimeText(), "23:59");
  EXPECT_EQ(Base.GetReplyTo(), 3);
  EXPECT_TRUE(Base.IsReceived());
  EXPECT_TRUE(Base.IsSent());
  EXPECT_FALSE(Base.IsExportPending());
  Base.StartText();
  EXPECT_EQ(Base.ReadLine(79), "first");
  EXPECT_EQ(Base.ReadLine(79), "second");
  EXPECT_TRUE(Base.TextEnded());
  Base.FindToUserFirst("joe user", "");
  EXPECT_FALSE(Base.ToUserFound()) << "message 1 is received";
}

// The reader puts the kludges ahead of the text, each ended by one carriage return whatever
// separated them on disk. Empty kludges are dropped, and so is whatever follows a zero inside the
// control information. Text is passed on as stored, so a last line without a carriage return stays
// that way.
TEST_F(SquishFormat, KludgesFromTheControlInformationAndTheText) {
  Base.CloseBase();
  struct Case {
    const char* Name;
    std::string Control;  // as stored, closing zero included
    std::string Text;
    std::string Want;     // the text as read, lines joined by "|"
  };
  // The case with a stray zero gives its length, 12, explicitly; without it the string would stop
  // at the zero and the part behind it would not be tested.
  const Case cases[] = {
      {"control only", std::string("\x01MSGID: 2:9999/1 12345678\x01PID: sqtool") + '\0', "body\r",
       "\x01MSGID: 2:9999/1 12345678|\x01PID: sqtool|body|"},
      {"control without its zero", "\x01" "CHRS: IBMPC 2", "body", "\x01" "CHRS: IBMPC 2|body"},
      {"line ends between kludges", "\x01" "A: 1\r\n\x01" "B: 2\r", "x\r", "\x01" "A: 1|\x01" "B: 2|x|"},
      {"empty kludges and stray zero", std::string("\x01\x01" "A: 1\0\x01" "B: 2", 12), "x",
       "\x01" "A: 1|x"},
      {"kludges in the text as well", std::string("\x01" "A: 1") + '\0', "\x01" "B: 2\rtext\r",
       "\x01" "A: 1|\x01" "B: 2|text|"},
      {"none", "", "\x01" "OLD: kludge\rtext\r", "\x01" "OLD: kludge|text|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Message m;
    m.Text = c.Text;
    Files f = BuildBase({m});
    uint32_t length = 238 + uint32_t(c.Control.size() + c.Text.size()) + 1;
    // BuildBase made a frame without control information, so the file is put together again: the
    // same base header and 238-byte message header, a new frame header with the longer lengths,
    // then control information, text and closing zero.
    f.Sqd = f.Sqd.substr(0, 256) + FrameHeader(0, 0, length, length, 0, uint32_t(c.Control.size())) +
            f.Sqd.substr(256 + 28, 238) + c.Control + c.Text + std::string(1, '\0');
    // Offset 120 is EndFrame, which has to follow the changed file size.
    Put32(f.Sqd, 120, uint32_t(f.Sqd.size()));
    WriteBase(Dir, "area", f);
    ASSERT_EQ(Base.OpenBase(), 0);
    Base.SeekFrom(1);
    Base.ReadHeader();
    EXPECT_EQ(Base.LastError, 0);
    std::string all;
    Base.StartText();
    while (!Base.TextEnded()) all += Base.NextTextChar();
    std::string want = c.Want;
    for (char& ch : want) if (ch == '|') ch = '\r';
    EXPECT_EQ(all, want);
    Base.CloseBase();
  }
}

TEST_F(SquishFormat, OldLayoutIsRefusedAndLeftAlone) {
  Base.CloseBase();
  // The header as earlier builds wrote it: a 32-bit length, every field
  // 4 bytes further on, the frame header size 32 at offset 136.
  std::string old(256, '\0');
  Put32(old, 0, 256);
  Put32(old, 8, 1);    // NumMsg
  Put32(old, 12, 1);   // HighMsg
  Put32(old, 24, 2);   // Uid
  Put32(old, 108, 256);
  // By the present offsets, 112 is FreeFrame, so this header would make the only message look like
  // a free frame. That is why such a base is refused instead of being read.
  Put32(old, 112, 256);
  Put32(old, 124, 256 + 32 + 241);
  Put32(old, 128, 200);
  Put32(old, 132, 10);
  Put32(old, 136, 32);
  std::string frame(32, '\0');
  Put32(frame, 0, kFrameId);
  Put32(frame, 12, 241);
  Put32(frame, 16, 241);
  old += frame + std::string(241, '\0');
  Dir.Write("area.sqd", old);
  Dir.Write("area.sqi", IndexEntry(256, 1, 0));
  EXPECT_EQ(Base.OpenBase(), kErrSquishOldLayout);
  // A second object starts without anything the first one learned, so the refusal must come from
  // the files themselves. BaseExists is still true: the base is there, but cannot be opened.
  tSquishMessageBase again;
  again.SetBasePath(Path);
  EXPECT_TRUE(again.BaseExists());
  EXPECT_EQ(again.OpenBase(), kErrSquishOldLayout);
  EXPECT_EQ(Sqd(), old);
  EXPECT_EQ(Sqi(), IndexEntry(256, 1, 0));
}

// Header lengths from 256 to 1023 open, while 255 and 1024 do not; a frame header below 28 bytes
// is refused because the known fields would not fit in it.
TEST_F(SquishFormat, HeaderLimitsOfThePublishedReaders) {
  Base.CloseBase();
  struct Case {
    uint16_t Length, FrameHeaderSize;
    int32_t Want;
  };
  const Case cases[] = {
      {256, 28, 0}, {1023, 28, 0}, {1024, 28, kErrSquishHeaderLength}, {255, 28, kErrSquishHeaderLength},
      {0, 28, kErrSquishHeaderLength}, {256, 27, kErrSquishHeaderLength}, {256, 0, kErrSquishHeaderLength},
  };
  for (const Case& c : cases) {
    Header h;
    h.Length = c.Length;
    h.FrameHeaderSize = c.FrameHeaderSize;
    Files f = BuildBase({}, h);
    // With the padding, a refusal comes from the length field and not from a file too short to
    // hold the header it claims.
    f.Sqd += std::string(1024, '\0');  // room for the longer headers
    WriteBase(Dir, "area", f);
    EXPECT_EQ(Base.OpenBase(), c.Want) << "length " << c.Length << ", frame header " << c.FrameHeaderSize;
    Base.CloseBase();
  }
}

// Needs a file system that tells upper from lower case. Existing files and folders are matched in
// whatever case they have, so a write must not start a second set beside them; only files that
// have to be made get lower-case extensions.
TEST_F(SquishFormat, UpperCaseFilesAreOpenedAndLowerCaseCreated) {
  Base.CloseBase();
  Message m;
  m.Text = "stored by another program\r";
  Files f = BuildBase({m});
  ASSERT_EQ(mkdir(Dir.File("MSGBASE").c_str(), 0755), 0);
  Dir.Write("MSGBASE/UPPER.SQD", f.Sqd);
  Dir.Write("MSGBASE/UPPER.SQI", f.Sqi);
  tSquishMessageBase upper;
  upper.SetBasePath(Dir.File("msgbase/UPPER"));  // the folder in another case than on disk
  ASSERT_TRUE(upper.BaseExists());
  ASSERT_EQ(upper.OpenBase(), 0);
  EXPECT_EQ(upper.GetHighestNumber(), 1);
  upper.NewMessage();
  upper.AddText("second\r");
  ASSERT_EQ(upper.WriteMessage(), 0);
  // There is no .SQL file yet, so this call creates one, the only new file the first half of the
  // test allows.
  upper.SetLastRead(0, 2, 0);
  upper.CloseBase();
  EXPECT_EQ(Get32(Dir.Read("MSGBASE/UPPER.SQD"), 4), 2u);
  EXPECT_EQ(Dir.Read("MSGBASE/UPPER.SQI").size(), 24u);
  struct stat st;
  EXPECT_EQ(stat(Dir.File("MSGBASE/UPPER.sqd").c_str(), &st), -1) << "no second data file";
  EXPECT_EQ(stat(Dir.File("msgbase").c_str(), &st), -1) << "no second folder";
  EXPECT_EQ(stat(Dir.File("MSGBASE/UPPER.sql").c_str(), &st), 0) << "a missing file is made in lower case";

  // A new base in that folder goes into it, in lower case.
  tSquishMessageBase fresh;
  fresh.SetBasePath(Dir.File("msgbase/fresh"));
  ASSERT_EQ(fresh.CreateBase(0, 0), 0);
  for (const char* file : {"MSGBASE/fresh.sqd", "MSGBASE/fresh.sqi", "MSGBASE/fresh.sql"}) {
    EXPECT_EQ(stat(Dir.File(file).c_str(), &st), 0) << file;
  }
  EXPECT_EQ(stat(Dir.File("msgbase").c_str(), &st), -1) << "no second folder";
}

// The index hash carries an extra mark for received messages, which SquishIndexHash derives from
// the attribute in the message header. If mark and attribute disagree, the attribute decides
// whether a message counts as read.
TEST_F(SquishFormat, IndexHashCarriesTheReadMark) {
  Post("one\r", "Joe User");
  Base.NewMessage();
  Base.SetToName("Joe User");
  Base.SetReceived(true);
  ASSERT_EQ(Base.WriteMessage(), 0);
  EXPECT_EQ(Sqi(), IndexEntry(256, 1, Hash("Joe User")) + IndexEntry(Get32(Sqi(), 12), 2, Hash("Joe User") | kHashRead));

  // A reader that marked message 1 read in the index alone: still found.
  Base.CloseBase();
  std::string sqi = Sqi();
  // Bytes 8 to 11 of an index entry are the hash; the message header in .sqd is left unread on
  // purpose.
  Put32(sqi, 8, Hash("Joe User") | kHashRead);
  Dir.Write("area.sqi", sqi);
  ASSERT_EQ(Base.OpenBase(), 0);
  Base.FindToUserFirst("JOE USER", "");
  ASSERT_TRUE(Base.ToUserFound());
  EXPECT_EQ(Base.GetMessageNumber(), 1);
  Base.FindToUserNext();
  EXPECT_FALSE(Base.ToUserFound()) << "message 2 is received";

  // Marking a message received sets the mark, clearing it clears it.
  Base.SeekFrom(2);
  Base.ReadHeader();
  Base.SetReceived(false);
  Base.RewriteHeader();
  // Byte 20 is the hash of the second entry, 12 + 8. RewriteHeader has to bring the index up to
  // date along with the message header.
  EXPECT_EQ(Get32(Sqi(), 20), Hash("Joe User"));
  Base.SetReceived(true);
  Base.RewriteHeader();
  EXPECT_EQ(Get32(Sqi(), 20), Hash("Joe User") | kHashRead);
}

TEST_F(SquishFormat, SearchFindsNamesWithNationalLetters) {
  // "J\x81rgen" is Jürgen; the hash leaves \x81 as it is, so the index of
  // a name stored in lower case does not hold the hash of its upper case.
  Post("one\r", "J\x81rgen M\x81ller");
  Post("two\r", "Someone Else");
  // The hash of this upper-case name differs from the stored one, so a search that trusted the
  // index hash alone would miss the message; the names themselves have to be compared.
  Base.FindToUserFirst("J\x9ARGEN M\x9ALLER", "");
  ASSERT_TRUE(Base.ToUserFound());
  EXPECT_EQ(Base.GetMessageNumber(), 1);
  Base.FindToUserNext();
  EXPECT_FALSE(Base.ToUserFound());
}

TEST(SquishHash, FormulaOverAsciiLowerCase) {
  EXPECT_EQ(SquishHash(""), 0u);
  EXPECT_EQ(SquishHash("a"), 0x61u);
  EXPECT_EQ(SquishHash("A"), 0x61u);
  // Each character shifts the sum by four bits: 0x61 * 16 + 0x62 = 0x672.
  EXPECT_EQ(SquishHash("ab"), 0x61u * 16 + 0x62u);
  // From the seventh letter on, the sum reaches the top four bits and is folded back, which the
  // longer names cover and "Sysop" does not.
  for (const char* name : {"Joe User", "JOE USER", "A much longer name than most", "Sysop", "J\x81rgen", "\x9A@[`{"}) {
    EXPECT_EQ(SquishHash(name), Hash(name)) << name;
  }
  EXPECT_EQ(SquishHash("JOE USER"), SquishHash("joe user"));
  EXPECT_NE(SquishHash("J\x9ARGEN"), SquishHash("j\x81rgen")) << "national letters keep their case";
  // These characters sit just outside A-Z and a-z. '@' and '`' differ by the same 0x20 as 'A' and
  // 'a', so lowering by setting that bit without a range check would fail here.
  EXPECT_EQ(SquishHash("@[`{"), Hash("@[`{")) << "only A-Z move";
  EXPECT_EQ(SquishHash("J\x9ARGEN"), SquishHash("j\x9Argen"));
}

}  // namespace
