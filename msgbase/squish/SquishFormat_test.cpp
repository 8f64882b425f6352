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

class SquishFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TZ");
    ResetTimeZoneOffset();
    Path = Dir.File("area");
    Base.SetBasePath(Path);
    ASSERT_EQ(Base.CreateBase(0, 0), 0);
    ASSERT_EQ(Base.OpenBase(), 0);
  }
  void TearDown() override { Base.CloseBase(); }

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

  std::string Sqd() const { return Dir.Read("area.SQD"); }
  std::string Sqi() const { return Dir.Read("area.SQI"); }

  TempDir Dir;
  std::string Path;
  tSquishMessageBase Base;
};

TEST_F(SquishFormat, CreatedBaseIsAHeaderAndEmptyFiles) {
  tSquishMessageBase fresh;
  fresh.SetBasePath(Dir.File("sub/dir/new"));
  ASSERT_EQ(fresh.CreateBase(200, 10), 0);
  Header h;
  h.BaseName = Dir.File("sub/dir/new").substr(0, 78);
  h.MaxMsg = 200;
  h.KeepDays = 10;
  EXPECT_EQ(Dir.Read("sub/dir/new.SQD"), BaseHeader(h));
  EXPECT_EQ(Dir.Read("sub/dir/new.SQI"), "");
  EXPECT_EQ(Dir.Read("sub/dir/new.SQL"), "");
}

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
  Base.AddLine("Line one");
  ASSERT_EQ(Base.WriteMessage(), 0);
  EXPECT_EQ(Base.GetMessageNumber(), 1);

  const std::string text = "\x01MSGID: 2:280/1.5 12345678\rLine one\r";
  const uint32_t length = 240 + uint32_t(text.size()) + 1;
  std::string sqd = Sqd();
  ASSERT_EQ(sqd.size(), 256 + 32 + length);
  Header h;
  h.BaseName = Path.substr(0, 78);
  h.NumMsg = h.HighMsg = 1;
  h.Uid = 2;
  h.BeginFrame = h.LastFrame = 256;
  h.EndFrame = 256 + 32 + length;
  EXPECT_EQ(sqd.substr(0, 256), BaseHeader(h));
  EXPECT_EQ(sqd.substr(256, 32), FrameHeader(0, 0, length, length));
  Message m;
  m.Attribute = 0x1 | 0x100;
  m.From = "Sysop";
  m.To = "Joe User";
  m.Subject = "Hello";
  uint16_t o[4] = {2, 280, 1, 5}, d[4] = {1, 2, 3, 0};
  std::copy(o, o + 4, m.Orig);
  std::copy(d, d + 4, m.Dest);
  // Date half first: 2003-01-02 and 04:05:00 in the packed DOS form.
  m.DateWritten = uint32_t((23 << 9) | (1 << 5) | 2) | (uint32_t((4 << 11) | (5 << 5)) << 16);
  m.DateArrived = Get32(sqd, 256 + 32 + 168);
  m.ReplyTo = 7;
  m.FirstReply = 9;
  m.MsgNumber = 1;
  m.FtscDate = "02 Jan 03  04:05:00";
  EXPECT_EQ(sqd.substr(288, 240), MessageHeader(m));
  EXPECT_EQ(sqd.substr(528), text + std::string(1, '\0'));
  EXPECT_EQ(Sqi(), IndexEntry(256, 1, Hash("Joe User")));
  // The arrival stamp is now, in the same swapped form.
  uint32_t arrived = m.DateArrived;
  EXPECT_NEAR(PackedToUnix((arrived << 16) | (arrived >> 16)), CurrentUnix(), 4);
}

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
    EXPECT_EQ(Get32(sqd, offset + 32), f.Bit) << "bit " << f.Bit;
    offset += 32 + Get32(sqd, offset + 12);
  }
  // Export pending is the scanned bit, inverted.
  Base.NewMessage();
  Base.SetExportPending(false);
  ASSERT_EQ(Base.WriteMessage(), 0);
  EXPECT_EQ(Get32(Sqd(), offset + 32), 0x10000u);
  Base.SeekFrom(Base.GetMessageNumber());
  Base.ReadHeader();
  EXPECT_FALSE(Base.IsExportPending());
}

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
  post(100);  // frame length 341 at 256
  post(10);
  post(10);
  EXPECT_EQ(post(10), 4);
  std::string sqd = other.Read("lim.SQD"), sqi = other.Read("lim.SQI");
  ASSERT_EQ(sqi.size(), 36u) << "the oldest left the index";
  EXPECT_EQ(Get32(sqi, 4), 2u);
  EXPECT_EQ(Get32(sqd, 8), 3u);    // NumMsg
  EXPECT_EQ(Get32(sqd, 116), 256u);  // FreeFrame
  EXPECT_EQ(Get32(sqd, 120), 256u);  // LastFreeFrame
  EXPECT_EQ(Get32(sqd, 108), Get32(sqi, 0));  // BeginFrame: the new oldest
  EXPECT_EQ(Get32(sqd, 256 + 24), 1u) << "the frame is marked free";
  EXPECT_EQ(limited.GetActiveCount(), 3);
  EXPECT_EQ(limited.GetDisplayNumber(), 3) << "the cursor stays on the new message";

  // Needing exactly the frame's 341 bytes does not reuse it ...
  uint32_t end = Get32(sqd, 124);
  post(100);
  sqi = other.Read("lim.SQI");
  EXPECT_EQ(Get32(sqi, 24), end);
  // ... needing fewer does.
  EXPECT_EQ(post(99), 6);
  sqi = other.Read("lim.SQI");
  ASSERT_EQ(sqi.size(), 36u);
  EXPECT_EQ(Get32(sqi, 24), 256u);
  EXPECT_EQ(Get32(sqi, 28), 6u);
  EXPECT_EQ(Get32(other.Read("lim.SQD"), 256 + 12), 341u) << "a reused frame keeps its length";

  std::vector<int32_t> left;
  for (limited.SeekFrom(1); limited.Found(); limited.SeekNext()) {
    limited.ReadHeader();
    EXPECT_EQ(limited.LastError, 0);
    left.push_back(limited.GetMessageNumber());
  }
  EXPECT_EQ(left, (std::vector<int32_t>{4, 5, 6}));
}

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

TEST_F(SquishFormat, ExtensionCutOnlyInTheLastComponent) {
  tSquishMessageBase dotted;
  dotted.SetBasePath(Dir.File("bbs.d/area.sqd"));
  ASSERT_EQ(dotted.CreateBase(0, 0), 0);
  struct stat st;
  EXPECT_EQ(stat(Dir.File("bbs.d/area.SQD").c_str(), &st), 0);
  EXPECT_TRUE(dotted.BaseExists());
  ASSERT_EQ(dotted.OpenBase(), 0);
}

TEST_F(SquishFormat, LastReadAtFourTimesTheUserNumber) {
  EXPECT_EQ(Base.GetLastRead(3, 0), 0);
  Base.SetLastRead(3, 77, 0);
  EXPECT_EQ(Dir.Read("area.SQL"), std::string(12, '\0') + Le32(77));
  Base.SetLastRead(1, 5, 0);
  EXPECT_EQ(Dir.Read("area.SQL"), std::string(4, '\0') + Le32(5) + std::string(4, '\0') + Le32(77));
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
  a.DateWritten = uint32_t((44 << 9) | (12 << 5) | 31) | (uint32_t((23 << 11) | (59 << 5)) << 16);
  a.ReplyTo = 3;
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
  // Control text is skipped.
  Files c = f;
  std::string control = "\x01" "CHRS: IBMPC 2";
  uint32_t length = 240 + uint32_t(control.size()) + 5;
  c.Sqd = f.Sqd.substr(0, 256) + FrameHeader(0, 0, length, length, 0, uint32_t(control.size())) +
          MessageHeader(b).replace(216, 4, Le32(1)) + control + "body" + std::string(1, '\0');
  Put32(c.Sqd, 108, 256);
  Put32(c.Sqd, 112, 256);
  c.Sqi = IndexEntry(256, 1, Hash("All"));
  Base.CloseBase();
  WriteBase(Dir, "area", c);
  ASSERT_EQ(Base.OpenBase(), 0);
  Base.SeekFrom(1);
  Base.ReadHeader();
  Base.StartText();
  EXPECT_EQ(Base.ReadLine(79), "body");
}

TEST(SquishHash, FormulaOverLowerCase) {
  EXPECT_EQ(SquishHash(""), 0u);
  EXPECT_EQ(SquishHash("a"), 0x61u);
  for (const char* name : {"Joe User", "JOE USER", "A much longer name than most", "Sysop"}) {
    EXPECT_EQ(SquishHash(name), Hash(name)) << name;
  }
  EXPECT_EQ(SquishHash("JOE USER"), SquishHash("joe user"));
}

}  // namespace
