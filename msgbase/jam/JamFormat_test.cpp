// What the JAM writer stores, compared byte for byte with records built from
// the format's offsets (JamTestFixture.h), plus the area records and name
// CRCs other programs rely on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "msgbase/jam/JamMessageBase.h"
#include "tests/support/JamTestFixture.h"
#include "msgbase/MessageAreas.h"
#include "runtime/Dates.h"
#include "runtime/NameCase.h"
#include "tests/support/TempDir.h"
#include "text/MessageSize.h"

using namespace jamfixture;

namespace {

// Gives two hex digits and a space per byte, so a failed comparison shows records with zero bytes
// in full: "JAM\0" becomes "4a 41 4d 00 ". The loop variable is unsigned because a byte from 0x80
// up, held in a signed char, would make c >> 4 a negative index.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Gives each test an open, empty base in a temporary directory of its own. An ASSERT that fails in
// SetUp skips the test body, but TearDown still runs.
class JamFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored date is compared with a fixed number of seconds that holds only for a zone offset
    // of 0, so the environment is changed first and the offset reset after it.
    unsetenv("TZ");
    ResetTimeZoneOffset();
    SetExportDirectory(Dir.Path());
    Base.SetBasePath(Dir.File("base"));
    // OpenBase needs the files that CreateBase makes, so the order matters. CreateBase ignores
    // both of its arguments.
    ASSERT_EQ(Base.CreateBase(200, 10), 0);
    ASSERT_EQ(Base.OpenBase(), 0);
  }
  void TearDown() override {
    Base.CloseBase();
    // The export directory is set through a free function and so outlives the fixture; it is reset
    // here because Dir is about to go away.
    SetExportDirectory("");
  }

  // The netmail every test here writes: every header field set, kludges of
  // every kind.
  void ComposeNetmail() {
    Base.SetMailType(kMailTypeNetmail);
    Base.NewMessage();
    NetAddress orig{}, dest{};
    orig.Zone = 2, orig.Net = 280, orig.Node = 1, orig.Point = 5;
    dest.Zone = 1, dest.Net = 2, dest.Node = 3;
    Base.SetOrigAddress(orig);
    Base.SetDestAddress(dest);
    Base.SetFromName("Sysop");
    Base.SetToName("Joe User");
    Base.SetSubject("Hello");
    // Month, day, two-digit year: JamDateWritten takes the year from position 6, and 03 is below
    // 80, so this is 2 January 2003.
    Base.SetDateText("01-02-03");
    Base.SetTimeText("04:05");
    Base.SetLocal(true);
    Base.SetPrivate(true);
    Base.SetNetmail(true);
    Base.AddKludgeLine("\x01PID: QorBBS/OS2 v0.10.rc1");
    Base.AddKludgeLine("\x01MSGID: 2:280/1.5 12345678");
    Base.AddKludgeLine("\x01REPLY: 2:280/1 abcdef01");
    // Adds no subfield. The stored addresses come from SetOrigAddress and SetDestAddress, which is
    // why the origin keeps its point 5 although this line names 2:280/1.
    Base.AddKludgeLine("\x01INTL 1:2/3 2:280/1");
    Base.AddKludgeLine("\x01TZUTC: 0100");
    Base.AddKludgeLine("\x01PATH: 280/1");
    // AddLine ends its text with a return and AddText adds nothing, so the body reaches the writer
    // without a final return.
    Base.AddLine("Line one");
    Base.AddText("no end");
  }

  // Declared before Base so that it is destroyed after it: the directory must outlast the base
  // that has files open in it.
  TempDir Dir;
  tJamMessageBase Base;
};

TEST_F(JamFormat, CreatedBaseHeaderAndEmptyFiles) {
  int32_t before = CurrentUnix();
  TempDir other;
  tJamMessageBase fresh;
  // Neither sub nor sub/dir exists yet; CreateBase has to make the directories before the files.
  fresh.SetBasePath(other.File("sub/dir/area"));
  ASSERT_EQ(fresh.CreateBase(200, 10), 0);
  int32_t after = CurrentUnix();

  std::string jhr = other.Read("sub/dir/area.jhr");
  ASSERT_EQ(jhr.size(), 1024u);
  // The creation time cannot be known beforehand, so it is copied from the file into the expected
  // header. The byte comparison therefore says nothing about it, and the two range checks below
  // cover it.
  std::string want = BaseHeader(0, 1, 0, Get32(jhr, 4));
  EXPECT_EQ(Hex(jhr), Hex(want));
  EXPECT_GE(int32_t(Get32(jhr, 4)), before);
  EXPECT_LE(int32_t(Get32(jhr, 4)), after);
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_EQ(other.Read(std::string("sub/dir/area") + ext), "") << ext;
  }
}

TEST_F(JamFormat, CreateNeverTruncatesAnExistingBase) {
  // A message is stored first so that all three compared files have content; replacing one with a
  // fresh file would show as a difference.
  ComposeNetmail();
  ASSERT_EQ(Base.WriteMessage(), 0);
  std::string jhr = Dir.Read("base.jhr"), jdt = Dir.Read("base.jdt"), jdx = Dir.Read("base.jdx");
  tJamMessageBase second;
  second.SetBasePath(Dir.File("base"));
  // Finding the base already there counts as success: the result is 0, not an error.
  EXPECT_EQ(second.CreateBase(200, 10), 0);
  EXPECT_EQ(Dir.Read("base.jhr"), jhr);
  EXPECT_EQ(Dir.Read("base.jdt"), jdt);
  EXPECT_EQ(Dir.Read("base.jdx"), jdx);
}

TEST_F(JamFormat, WrittenMessageMatchesTheFormat) {
  int32_t before = CurrentUnix();
  ComposeNetmail();
  ASSERT_EQ(Base.WriteMessage(), 0);
  int32_t after = CurrentUnix();
  EXPECT_EQ(Base.GetMessageNumber(), 1);

  // 9 bytes from AddLine, 6 from AddText and the return and line feed added by the writer make 17,
  // the TxtLen expected below and the TxtOffset of the next message.
  std::string wantText = "Line one\rno end\r\n";
  EXPECT_EQ(Dir.Read("base.jdt"), wantText);

  // Order is part of the comparison: kludges as they were added, then receiver, sender, subject,
  // destination and origin. PID, MSGID, REPLY and PATH lose their names because the subfield type
  // carries them, while TZUTC keeps its name under the general type 2000. A point of 0 is left out
  // of an address.
  std::string subfields = Subfield(7, "QorBBS/OS2 v0.10.rc1") + Subfield(4, "2:280/1.5 12345678") +
                          Subfield(5, "2:280/1 abcdef01") + Subfield(2000, "TZUTC: 0100") +
                          Subfield(2002, "280/1") + Subfield(3, "Joe User") + Subfield(2, "Sysop") +
                          Subfield(6, "Hello") + Subfield(1, "1:2/3") + Subfield(0, "2:280/1.5");
  std::string jhr = Dir.Read("base.jhr");
  ASSERT_EQ(jhr.size(), 1024u + 76u + subfields.size());

  // Starts as zeros, so a field that is not set below is required to be zero in the file too.
  std::string header(76, '\0');
  // The length is given because a plain C string would end before the zero byte of the signature.
  header.replace(0, 4, std::string("JAM\0", 4));
  Put16(header, 4, 1);                        // Revision
  Put32(header, 8, uint32_t(subfields.size()));
  Put32(header, 16, 0x07ca0cc6);              // MsgIdCrc of "2:280/1.5 12345678"
  Put32(header, 20, 0xf19b47fc);              // ReplyCrc of "2:280/1 abcdef01"
  Put32(header, 36, 1041480300);              // 2003-01-02 04:05:00 with offset 0
  Put32(header, 44, Get32(jhr, 1024 + 44));   // DateProcessed: checked below
  Put32(header, 48, 1);                       // MessageNumber
  Put32(header, 52, 0x02000005);              // local, private, type netmail
  Put32(header, 60, 0);                       // TxtOffset
  Put32(header, 64, uint32_t(wantText.size()));
  // All ones stands for an absent CRC, here that of the password; a message without MSGID gets the
  // same value in MsgIdCrc.
  Put32(header, 68, 0xFFFFFFFF);
  EXPECT_EQ(Hex(jhr.substr(1024, 76)), Hex(header));
  EXPECT_EQ(Hex(jhr.substr(1100)), Hex(subfields));
  EXPECT_GE(int32_t(Get32(jhr, 1024 + 44)), before);
  EXPECT_LE(int32_t(Get32(jhr, 1024 + 44)), after);

  // Compares the base header through BaseMsgNum, which ends at byte 24, with the counters now at
  // 1. The creation time is again taken from the file.
  EXPECT_EQ(Hex(jhr.substr(0, 24)), Hex(BaseHeader(1, 1, 1, Get32(jhr, 4)).substr(0, 24)));
  // An index record is the CRC of the receiver's name in lower case, then the offset of the
  // message header. The first header directly follows the 1024-byte base header.
  EXPECT_EQ(Hex(Dir.Read("base.jdx")), Hex(Le32(0x93271851) + Le32(1024)));  // ToCrc of "joe user"
  EXPECT_EQ(Dir.Read("netmail.jam"), Dir.File("base") + " 1\r\n");
  EXPECT_NE(access(Dir.File("echomail.jam").c_str(), F_OK), 0);
}

TEST_F(JamFormat, SecondMessageFollowsTheFirst) {
  ComposeNetmail();
  ASSERT_EQ(Base.WriteMessage(), 0);
  size_t firstHeaderEnd = Dir.Read("base.jhr").size();
  Base.SetMailType(kMailTypeEchomail);
  // Must clear what the netmail set: the checks below expect no local or private bit, no sender or
  // address subfields and no MSGID CRC.
  Base.NewMessage();
  Base.SetToName("All");
  Base.SetSubject("Echo");
  Base.AddLine("x");
  ASSERT_EQ(Base.WriteMessage(), 0);
  EXPECT_EQ(Base.GetMessageNumber(), 2);

  std::string jhr = Dir.Read("base.jhr");
  EXPECT_EQ(Get32(jhr, firstHeaderEnd + 48), 2u);                  // MessageNumber
  EXPECT_EQ(Get32(jhr, firstHeaderEnd + 52), 0x01000000u);         // type echomail only
  EXPECT_EQ(Get32(jhr, firstHeaderEnd + 60), 17u);                 // TxtOffset after text 1
  EXPECT_EQ(Get32(jhr, firstHeaderEnd + 64), 2u);                  // "x\r"
  EXPECT_EQ(Get32(jhr, firstHeaderEnd + 16), 0xFFFFFFFFu);         // no MSGID
  EXPECT_EQ(Hex(jhr.substr(firstHeaderEnd + 76)), Hex(Subfield(3, "All") + Subfield(6, "Echo")));
  std::string jdx = Dir.Read("base.jdx");
  // Message 2 has the second 8-byte index record, which starts at byte 8.
  EXPECT_EQ(Hex(jdx.substr(8)), Hex(Le32(0xc4e78e22) + Le32(uint32_t(firstHeaderEnd))));
  EXPECT_EQ(Get32(jhr, 8), 2u);   // ModCounter
  EXPECT_EQ(Get32(jhr, 12), 2u);  // ActiveMsgs
  EXPECT_EQ(Dir.Read("echomail.jam"), Dir.File("base") + " 2\r\n");
}

TEST_F(JamFormat, KludgeLinesBecomeSubfields) {
  struct Case {
    std::string Line;
    std::string Want;  // encoded subfield, empty for none
  };
  // A PID is cut to 40 characters and a MSGID to 100, and spaces around the value are dropped.
  // INTL, TOPT and FMPT leave no subfield. Other lines go whole into type 2000, with or without
  // the leading \x01. The FMPT literal is split because F is a hex digit and would be read as part
  // of the escape.
  const Case cases[] = {
      {"\x01PID: " + std::string(41, 'p'), Subfield(7, std::string(40, 'p'))},
      {"\x01PID:   spaced  ", Subfield(7, "spaced")},
      {"\x01MSGID: " + std::string(120, 'm'), Subfield(4, std::string(100, 'm'))},
      {"\x01INTL 1:2/3 4:5/6", ""},
      {"\x01TOPT 4", ""},
      {"\x01" "FMPT 5", ""},
      {"\x01REPLY: 1:2/3 0badcafe", Subfield(5, "1:2/3 0badcafe")},
      {"\x01PATH: 280/1 281/2", Subfield(2002, "280/1 281/2")},
      {"\x01  CHRS: CP437 2 ", Subfield(2000, "CHRS: CP437 2")},
      {"TZUTC: 0100", Subfield(2000, "TZUTC: 0100")},
  };
  for (const Case& c : cases) {
    Base.NewMessage();
    Base.AddKludgeLine(c.Line);
    ASSERT_EQ(Base.WriteMessage(), 0);
    std::string jhr = Dir.Read("base.jhr");
    // The new message is the last thing in the file, so its subfields end at the end of it and its
    // 76-byte header lies just before them. With no subfield wanted, the header itself is the last
    // 76 bytes.
    size_t at = jhr.size() - c.Want.size();
    uint32_t subLen = Get32(jhr, at - 76 + 8);
    EXPECT_EQ(subLen, c.Want.size()) << "line " << c.Line.substr(1);
    EXPECT_EQ(Hex(jhr.substr(at)), Hex(c.Want)) << "line " << c.Line.substr(1);
  }
}

TEST_F(JamFormat, SubfieldsStopAtTheBufferLimit) {
  Base.NewMessage();
  // Each line gives 99 bytes of data and 8 of subfield header. 37 of them take 3959 bytes and a
  // 38th would make 4066, over the limit of 4000; the receiver's 16 bytes still fit, giving 3975.
  // Lines that do not fit are dropped without failing the write.
  for (int i = 0; i < 60; ++i) Base.AddKludgeLine("\x01X" + std::string(98, 'k'));  // 107 bytes each
  Base.SetToName("Joe User");
  ASSERT_EQ(Base.WriteMessage(), 0);
  std::string jhr = Dir.Read("base.jhr");
  uint32_t subLen = Get32(jhr, 1024 + 8);
  // 37 kludges fit below 4000 bytes, the 38th does not; the receiver still does.
  EXPECT_EQ(subLen, 37u * 107u + 16u);
  EXPECT_EQ(jhr.size(), 1024u + 76u + subLen);
  EXPECT_EQ(jhr.substr(jhr.size() - 16), Subfield(3, "Joe User"));
}

TEST_F(JamFormat, TextWithoutFinalReturnGetsReturnAndLineFeed) {
  struct Case {
    std::string Text;
    std::string Want;
  };
  // Only the end of the text counts: a return inside "a\rb" does not spare it the added pair, an
  // ending of "\r" or "\r\n" is left alone, and an empty text stays empty.
  const Case cases[] = {
      {"", ""},
      {"a\r", "a\r"},
      {"a", "a\r\n"},
      {"a\r\n", "a\r\n"},
      {"a\rb", "a\rb\r\n"},
  };
  // All cases go into one base and texts are appended, so each is compared from the size the file
  // had before it.
  size_t offset = 0;
  for (const Case& c : cases) {
    Base.NewMessage();
    Base.AddText(c.Text);
    ASSERT_EQ(Base.WriteMessage(), 0);
    std::string jdt = Dir.Read("base.jdt");
    EXPECT_EQ(jdt.substr(offset), c.Want) << "text " << Hex(c.Text);
    offset = jdt.size();
  }
}

// Long texts are stored whole and byte for byte: in memory up to the size of
// a mail, through a spill file beyond it (which is gone afterwards).
TEST_F(JamFormat, LongTextsAreStoredWhole) {
  std::string spillDir = Dir.File("spill");
  ASSERT_EQ(::mkdir(spillDir.c_str(), 0700), 0);
  const char* oldTmp = getenv("TMPDIR");
  // Copied because the setenv below may invalidate the pointer from getenv; after that, oldTmp
  // serves only to tell whether the variable was set.
  std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", spillDir.c_str(), 1);
  auto spillFiles = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(spillDir)) n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  struct Case {
    size_t length;
    int spillWhileComposing;
  } cases[] = {{20000, 0}, {kMessageTextBytes + 5000, 1}};
  size_t offset = 0;
  uint32_t firstLength = 0;
  for (const auto& c : cases) {
    std::string text;
    // Adds whole lines until the length is reached, so a text may run slightly over it. It ends in
    // a return, so the writer adds nothing and the stored bytes must equal the text.
    for (int i = 0; text.size() < c.length; ++i) text += "line " + std::to_string(i) + " of a long text\r";
    if (firstLength == 0) firstLength = uint32_t(text.size());
    Base.NewMessage();
    Base.AddText(text);
    // Counted between AddText and WriteMessage, the time in which a spill file exists; the count
    // after the write must be back to 0.
    EXPECT_EQ(spillFiles(), c.spillWhileComposing) << c.length;
    ASSERT_EQ(Base.WriteMessage(), 0);
    EXPECT_EQ(spillFiles(), 0) << c.length;
    std::string jdt = Dir.Read("base.jdt");
    EXPECT_TRUE(jdt.substr(offset) == text) << c.length;
    offset = jdt.size();
  }
  EXPECT_EQ(Get32(Dir.Read("base.jhr"), 1024 + 64), firstLength) << "TxtLen of the first text";
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(JamFormat, DeleteAndRewriteChangeOnlyTheirFields) {
  ComposeNetmail();
  ASSERT_EQ(Base.WriteMessage(), 0);
  std::string before = Dir.Read("base.jhr");

  Base.SeekFrom(1);
  ASSERT_TRUE(Base.Found());
  // Loads the header of the message found, which SetSent then changes and RewriteHeader stores.
  Base.ReadHeader();
  Base.SetSent(true);
  Base.RewriteHeader();
  EXPECT_EQ(Base.LastError, 0);
  std::string after = Dir.Read("base.jhr");
  std::string want = before;
  // Sent adds 0x10 to the earlier 0x02000005. The rest of the file, ModCounter included, must stay
  // as it was.
  Put32(want, 1024 + 52, 0x02000015);
  EXPECT_EQ(Hex(after), Hex(want));

  Base.DeleteMessage();
  std::string deleted = Dir.Read("base.jhr");
  // Deleting sets the top bit and leaves header and subfields in place; ModCounter goes from 1 to
  // 2, ActiveMsgs from 1 to 0, and both halves of the index record become all ones.
  Put32(want, 1024 + 52, 0x82000015);
  Put32(want, 8, 2);   // ModCounter
  Put32(want, 12, 0);  // ActiveMsgs
  EXPECT_EQ(Hex(deleted), Hex(want));
  EXPECT_EQ(Hex(Dir.Read("base.jdx")), Hex(Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF)));
  EXPECT_EQ(Base.GetActiveCount(), 0);
}

TEST_F(JamFormat, LastReadRecords) {
  Base.SetLastRead(7, 42, 0x754fadb6);
  EXPECT_EQ(Hex(Dir.Read("base.jlr")), Hex(Le32(0x754fadb6) + Le32(7) + Le32(42) + Le32(42)));
  Base.SetLastRead(9, 3, 0x93271851);
  // User 7 already has a record, found by CRC, so it is overwritten in place and the file stays at
  // two records of 16 bytes.
  Base.SetLastRead(7, 50, 0x754fadb6);
  EXPECT_EQ(Hex(Dir.Read("base.jlr")), Hex(Le32(0x754fadb6) + Le32(7) + Le32(50) + Le32(50) +
                                           Le32(0x93271851) + Le32(9) + Le32(3) + Le32(3)));
  EXPECT_EQ(Base.GetLastRead(7, 0x754fadb6), 50);
  EXPECT_EQ(Base.GetLastRead(9, 0x93271851), 3);
  // The CRC alone decides: user number 7 has a record, but an unknown CRC gives 0.
  EXPECT_EQ(Base.GetLastRead(7, 0x12345678), 0);

  // HighReadMsg is what is reported, also when another program set it apart.
  std::string jlr = Dir.Read("base.jlr");
  // Bytes 12 to 15 are HighReadMsg of the first record; LastReadMsg before it stays 50.
  // GetLastRead opens the file anew on each call and so sees the change.
  Put32(jlr, 12, 77);
  Dir.Write("base.jlr", jlr);
  EXPECT_EQ(Base.GetLastRead(0, 0x754fadb6), 77);
}

TEST(JamNameCrc, LowerCaseCrcTable) {
  struct Case {
    std::string Name;
    uint32_t Want;
  };
  // Names differing only in case share a CRC, and an empty name gives all ones, the value also
  // used for no CRC. The last literal is split because A would otherwise be read as part of the
  // hex escape.
  const Case cases[] = {
      {"Joe User", 0x93271851}, {"JOE USER", 0x93271851}, {"All", 0xc4e78e22},
      {"SYSOP", 0x754fadb6},    {"", 0xFFFFFFFF},         {"\x80" "A\x99", 0x6f402653},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LowerNameCrc(c.Name), c.Want) << "name " << Hex(c.Name) << ": got " << std::hex
                                            << LowerNameCrc(c.Name) << ", want " << c.Want;
  }
}

TEST(MessageAreaRecords, FieldsAtTheirOffsets) {
  // The record is built by byte offset and then copied over the struct, so a moved, resized or
  // padded field shows up as a wrong value. The image must be at least as long as the struct.
  std::string ra(224, '\0');
  Put16(ra, 0, 12);
  // Strings are a length byte followed by the characters: 4 here, then "Mail" from byte 5.
  ra[4] = 4;
  ra.replace(5, 4, "Mail");
  ra[45] = 2;
  ra[46] = 1;
  // Sets bits 0 and 7, the two attributes tested below.
  ra[47] = char(0x81);
  Put16(ra, 52, 10);
  // Four different bytes, so a wrong byte order would give another number.
  Put32(ra, 54, 0x01020304);
  Put16(ra, 62, 20);
  Put16(ra, 72, 100);
  ra[82] = 6;
  ra.replace(83, 6, "Origin");
  ra[143] = 3;
  ra[144] = 18;
  ra[145] = 9;
  ra.replace(146, 9, "/bbs/mail");
  MessageAreaRecord rec;
  std::memcpy(&rec, ra.data(), sizeof rec);
  EXPECT_EQ(rec.AreaNum.Get(), 12);
  EXPECT_EQ(rec.Name.Get(), "Mail");
  EXPECT_EQ(rec.Kind, 2);
  EXPECT_EQ(rec.AreaPrivacy, 1);
  EXPECT_TRUE(ReadBit(rec.Attribute, kAttrJamBase));
  EXPECT_TRUE(ReadBit(rec.Attribute, kAttrTearAndOrigin));
  EXPECT_EQ(rec.ReadSecurity.Get(), 10);
  EXPECT_EQ(rec.ReadFlagsOn.Get(), 0x01020304u);
  EXPECT_EQ(rec.WriteSecurity.Get(), 20);
  EXPECT_EQ(rec.SysopSecurity.Get(), 100);
  EXPECT_EQ(rec.OriginLine.Get(), "Origin");
  EXPECT_EQ(rec.AkaNumber, 3);
  EXPECT_EQ(rec.MinAge, 18);
  EXPECT_EQ(rec.BasePath.Get(), "/bbs/mail");

  std::string qor(287, '\0');
  // The area number takes four bytes here, against two in the record above.
  Put32(qor, 0, 12);
  qor[4] = 9;
  qor.replace(5, 9, "fido.mail");
  // Sets bits 0 and 2, read back below as the Squish and newsgroup attributes.
  qor[133] = 0x05;
  qor[134] = 2;
  Put32(qor, 135, 7);
  MessageAreaExtRecord ext;
  std::memcpy(&ext, qor.data(), sizeof ext);
  EXPECT_EQ(ext.AreaNum.Get(), 12u);
  EXPECT_EQ(ext.NewsGroup.Get(), "fido.mail");
  EXPECT_TRUE(ReadBit(ext.ExtAttribute, kExtAttrSquishBase));
  EXPECT_TRUE(ReadBit(ext.ExtAttribute, kExtAttrNewsGroup));
  EXPECT_EQ(ext.NewsAccess, 2);
  EXPECT_EQ(ext.FileArea.Get(), 7u);
}

}  // namespace
