// Every format read back through the message-base interface the way the
// mail gateway and the news server use it, from one table: what one format
// stores and gives back, the others must too, within their own limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <functional>

#include "msgbase/MessageAreas.h"
#include "runtime/Dates.h"
#include "runtime/NameCase.h"
#include "tests/support/TempDir.h"

namespace {

// What each format is expected to keep. The tests compare against these fields instead of asking
// which format they run on, so another format needs a table row only.
struct Format {
  const char* Name;
  // A function, because the path depends on the temporary directory that each test creates for
  // itself.
  std::function<std::string(const TempDir&)> TypedPath;
  size_t MaxName;      // from and to names
  size_t MaxSubject;
  size_t MaxText;      // characters of text kept; SIZE_MAX: no limit
  bool KeepsCost;
  bool KeepsReturnReceipt;
  bool KeepsNetmail;   // on a message written as local mail
  bool KeepsPoint;     // the orig and dest points in the header
};

// Test names and failures show the format by its name.
void PrintTo(const Format& f, std::ostream* os) { *os << f.Name; }

// The limits are exact, as the tests compare at the boundary: Hudson's 64 * 255 is 16320
// characters of text.
const Format kFormats[] = {
    {"Jam", [](const TempDir& d) { return "J" + d.File("area"); }, 65, 100, SIZE_MAX, true, false, true, true},
    {"Squish", [](const TempDir& d) { return "S" + d.File("area"); }, 35, 71, 33999, false, true, false, true},
    {"Hudson", [](const TempDir& d) { return "H007" + d.Path() + "/"; }, 35, 72, 64 * 255, true, true, false, false},
};

NetAddress Addr(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  NetAddress a{};
  a.Zone = zone, a.Net = net, a.Node = node, a.Point = point;
  return a;
}

// Reads the text of the message the cursor is on; the tests call ReadHeader first. StartText
// rewinds, so an earlier partial read does no harm.
std::string AllText(tMessageBase& base) {
  std::string text;
  base.StartText();
  while (!base.TextEnded()) text += base.NextTextChar();
  return text;
}

// Gives every test an empty, open base in a directory of its own. Members are destroyed in reverse
// order, so Base goes before the directory that holds its files.
class RoundTrip : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    // The time zone of the environment must not influence the dates, so TZ is removed before the
    // offset is reset.
    unsetenv("TZ");
    ResetTimeZoneOffset();
    SetExportDirectory("");
    Path = GetParam().TypedPath(Dir);
    // Not OpenOrCreateMessageBase: that would create the base with the arguments 200 and 10, while
    // these tests need one without a limit.
    ASSERT_TRUE(NewMessageBase(Base, Path));
    ASSERT_EQ(Base->CreateBase(0, 0), 0);  // no message limit
    ASSERT_EQ(Base->OpenBase(), 0);
  }
  // CloseMessageBase accepts an empty pointer, so this also works when SetUp or a reopening in a
  // test failed halfway.
  void TearDown() override { CloseMessageBase(Base); }

  // Stores one message and returns its number. The write is checked with EXPECT because ASSERT
  // returns without a value and does not compile in a function that returns one.
  int32_t Post(const std::string& to, const std::string& subject, const std::string& text, bool received = false) {
    Base->SetMailType(kMailTypeLocal);
    Base->NewMessage();
    Base->SetFromName("Sysop");
    Base->SetToName(to);
    Base->SetSubject(subject);
    Base->SetReceived(received);
    Base->AddText(text);
    EXPECT_EQ(Base->WriteMessage(), 0);
    return Base->GetMessageNumber();
  }

  TempDir Dir;
  std::string Path;
  std::unique_ptr<tMessageBase> Base;
};

TEST_P(RoundTrip, EveryFieldComesBack) {
  const Format& f = GetParam();
  Base->SetMailType(kMailTypeLocal);
  Base->NewMessage();
  Base->SetOrigAddress(Addr(2, 280, 1, 5));
  Base->SetDestAddress(Addr(1, 2, 3, 4));
  // 120 characters exceed every name and subject limit in the table, so the value read back shows
  // exactly where the format cuts.
  Base->SetFromName(std::string(120, 'f'));
  Base->SetToName("Joe User");
  Base->SetSubject(std::string(120, 's'));
  Base->SetDateText("12-31-24");
  Base->SetTimeText("23:59");
  Base->SetReplyTo(4);
  Base->SetFirstReply(6);
  Base->SetCost(9);
  // Pairs each setter with its getter through member pointers: one loop sets all flags, a second
  // checks them after reopening, and Name tells which one failed.
  struct Flag {
    void (tMessageBase::*Set)(bool);
    bool (tMessageBase::*Is)();
    const char* Name;
  };
  const Flag flags[] = {
      {&tMessageBase::SetLocal, &tMessageBase::IsLocal, "local"},
      {&tMessageBase::SetPrivate, &tMessageBase::IsPrivate, "private"},
      {&tMessageBase::SetCrash, &tMessageBase::IsCrash, "crash"},
      {&tMessageBase::SetKillSent, &tMessageBase::IsKillSent, "killsent"},
      {&tMessageBase::SetFileAttach, &tMessageBase::IsFileAttach, "fileattach"},
      {&tMessageBase::SetReceiptRequest, &tMessageBase::IsReceiptRequest, "receipt"},
      {&tMessageBase::SetAuditRequest, &tMessageBase::IsAuditRequest, "audit"},
      {&tMessageBase::SetSent, &tMessageBase::IsSent, "sent"},
  };
  for (const Flag& flag : flags) (Base.get()->*flag.Set)(true);
  // These two stay out of the list above because the formats differ in keeping them; the table
  // says what to expect.
  Base->SetReturnReceipt(true);
  Base->SetNetmail(true);
  Base->AddKludgeLine("\x01MSGID: 2:280/1.5 0badcafe");
  Base->AddLine("Body line");
  ASSERT_EQ(Base->WriteMessage(), 0);
  int32_t number = Base->GetMessageNumber();
  ASSERT_EQ(number, 1);

  // Read back through a fresh object, as another program would.
  CloseMessageBase(Base);
  ASSERT_TRUE(OpenMessageBase(Base, Path));
  Base->SeekFrom(1);
  ASSERT_TRUE(Base->Found());
  Base->ReadHeader();
  EXPECT_EQ(Base->GetMessageNumber(), 1);
  EXPECT_EQ(Base->GetFromName(), std::string(f.MaxName, 'f'));
  EXPECT_EQ(Base->GetToName(), "Joe User");
  EXPECT_EQ(Base->GetSubject(), std::string(f.MaxSubject, 's'));
  EXPECT_EQ(Base->GetDateText(), "12-31-24");
  EXPECT_EQ(Base->GetTimeText(), "23:59");
  EXPECT_EQ(Base->GetReplyTo(), 4);
  EXPECT_EQ(Base->GetFirstReply(), 6);
  EXPECT_EQ(Base->GetCost(), f.KeepsCost ? 9 : 0);
  for (const Flag& flag : flags) EXPECT_TRUE((Base.get()->*flag.Is)()) << flag.Name;
  EXPECT_EQ(Base->IsReturnReceipt(), f.KeepsReturnReceipt);
  EXPECT_EQ(Base->IsNetmail(), f.KeepsNetmail);
  EXPECT_FALSE(Base->IsReceived());
  // These flags were never set, so a true here would mean that a neighbouring flag was stored in
  // the wrong bit.
  EXPECT_FALSE(Base->IsFileRequest());
  EXPECT_FALSE(Base->IsDeleted());
  NetAddress orig, dest;
  Base->GetOrigAddress(orig);
  Base->GetDestAddress(dest);
  // A format without points in its header must give back 0, not a leftover value.
  EXPECT_TRUE(orig == Addr(2, 280, 1, f.KeepsPoint ? 5 : 0));
  EXPECT_TRUE(dest == Addr(1, 2, 3, f.KeepsPoint ? 4 : 0));
  // Both lines were added without a line end; each comes back closed by a carriage return, the
  // kludge first.
  EXPECT_EQ(AllText(*Base), "\x01MSGID: 2:280/1.5 0badcafe\rBody line\r");
  EXPECT_EQ(Base->GetActiveCount(), 1);
  EXPECT_EQ(Base->GetHighestNumber(), 1);
}

TEST_P(RoundTrip, TextsStayByteIdenticalUpToTheFormatsLimit) {
  const size_t limit = GetParam().MaxText;
  // The lengths lie on and around likely block edges and on the exact limits: 16320 is the most
  // Hudson keeps, 33999 the most Squish keeps, and 50000 is too long for both.
  std::vector<size_t> lengths = {1, 254, 255, 256, 3999, 4000, 4001, 8000, 16320, 33999, 50000};
  for (size_t length : lengths) {
    std::string text;
    // Steps through the 95 printable characters by 34 (7919 % 95), so the text starts with a space
    // and then 'B' and repeats only after 95 characters. A lost, doubled or shifted block
    // therefore shows up in the comparison.
    for (size_t i = 0; text.size() < length; ++i) text += char(' ' + (i * 7919) % 95);
    // The last character gives way to the carriage return, which keeps the length exact; length 1
    // is the carriage return alone.
    text.resize(length - 1);
    text += '\r';
    int32_t number = Post("All", "len " + std::to_string(length), text);
    Base->SeekFrom(number);
    ASSERT_TRUE(Base->Found());
    Base->ReadHeader();
    std::string back = AllText(*Base);
    if (length <= limit) {
      EXPECT_EQ(back, text) << "length " << length;
    } else {
      // Cut, never overrun: the first characters up to the limit.
      EXPECT_EQ(back.substr(0, limit), text.substr(0, limit)) << "length " << length;
      // The extra one allows for a single character added after the cut.
      EXPECT_LE(back.size(), limit + 1) << "length " << length;
    }
  }
  EXPECT_EQ(Base->GetHighestNumber(), int32_t(lengths.size()));
}

// The search takes two names and ignores case. Message 2 is for someone else and message 3 was
// already received, which leaves 1, 4 and 5.
TEST_P(RoundTrip, ToUserSearchAndMarkingReceived) {
  Post("Joe User", "one", "1\r");
  Post("Ann", "two", "2\r");
  Post("joe user", "three", "3\r", true);
  Post("JOE USER", "four", "4\r");
  Post("Joey", "five", "5\r");
  std::vector<int32_t> found;
  // Each hit is rewritten while the search is under way, so FindToUserNext must carry on correctly
  // after RewriteHeader.
  for (Base->FindToUserFirst("Joe User", "Joey"); Base->ToUserFound(); Base->FindToUserNext()) {
    found.push_back(Base->GetMessageNumber());
    Base->SetReceived(true);
    Base->RewriteHeader();
  }
  EXPECT_EQ(found, (std::vector<int32_t>{1, 4, 5}));
  Base->FindToUserFirst("Joe User", "Joey");
  EXPECT_FALSE(Base->ToUserFound()) << "all were marked received";
  // The search that found nothing left no message to read, so the cursor is placed anew.
  Base->SeekFrom(4);
  Base->ReadHeader();
  EXPECT_TRUE(Base->IsReceived());
  EXPECT_EQ(Base->GetSubject(), "four");
}

// Deletes one message in the middle and the last one. The highest number stays 4 while the highest
// active one drops to 3, and number 4 must not be given out again.
TEST_P(RoundTrip, DeletedMessagesKeepTheNumbering) {
  for (int i = 1; i <= 4; ++i) Post("All", "m" + std::to_string(i), "x\r");
  for (int32_t n : {2, 4}) {
    Base->SeekFrom(n);
    Base->ReadHeader();
    Base->DeleteMessage();
    Base->DeleteMessage();  // twice changes nothing
  }
  EXPECT_EQ(Base->GetActiveCount(), 2);
  EXPECT_EQ(Base->GetHighestNumber(), 4);
  EXPECT_EQ(Base->GetHighestActiveNumber(), 3);
  std::vector<int32_t> left;
  for (Base->SeekFrom(1); Base->Found(); Base->SeekNext()) {
    Base->ReadHeader();
    left.push_back(Base->GetMessageNumber());
  }
  EXPECT_EQ(left, (std::vector<int32_t>{1, 3}));
  std::vector<int32_t> backwards;
  // Starts one past the end and steps back once before the first test: from 5 over the deleted 4
  // to 3, then over 2 to 1.
  for (Base->SeekFrom(Base->GetHighestNumber() + 1), Base->SeekPrevious(); Base->Found(); Base->SeekPrevious()) {
    Base->ReadHeader();
    backwards.push_back(Base->GetMessageNumber());
  }
  EXPECT_EQ(backwards, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(Post("All", "m5", "x\r"), 5) << "a new message still gets the next number";
}

// A seek past the end finds nothing but keeps its place, so one step back reaches the last
// message; a negative start counts as the beginning.
TEST_P(RoundTrip, EmptyBaseAndSeekingPastTheEnd) {
  Base->SeekFrom(1);
  EXPECT_FALSE(Base->Found());
  EXPECT_EQ(Base->GetHighestNumber(), 0);
  EXPECT_EQ(Base->GetHighestActiveNumber(), 0);
  EXPECT_EQ(Base->GetActiveCount(), 0);
  Post("All", "one", "1\r");
  Post("All", "two", "2\r");
  Base->SeekFrom(3);
  EXPECT_FALSE(Base->Found());
  Base->SeekPrevious();
  ASSERT_TRUE(Base->Found());
  Base->ReadHeader();
  EXPECT_EQ(Base->GetMessageNumber(), 2);
  Base->SeekFrom(-5);
  ASSERT_TRUE(Base->Found());
  Base->ReadHeader();
  EXPECT_EQ(Base->GetMessageNumber(), 1);
}

TEST_P(RoundTrip, RewriteNeedsTheHeaderOfTheCursorsMessage) {
  Post("All", "one", "1\r");
  Post("All", "two", "2\r");
  Base->SeekFrom(1);
  Base->ReadHeader();
  Base->SetPosition(2);  // moved without reading message 2
  Base->SetSent(true);
  Base->RewriteHeader();
  // Message 1's header may go back over message 1 (Squish finds it by its
  // frame), never over message 2.
  for (int32_t n : {1, 2}) {
    Base->SeekFrom(n);
    Base->ReadHeader();
    EXPECT_EQ(Base->GetSubject(), n == 1 ? "one" : "two");
  }
  // The loop ended on message 2, so this looks at the header of message 2.
  EXPECT_FALSE(Base->IsSent()) << "message 2 got message 1's header";
  // Nothing was deleted here, so position 2 and message number 2 are the same message.
  Base->SetPosition(2);
  ASSERT_TRUE(Base->Found());
  Base->ReadHeader();
  EXPECT_EQ(Base->GetSubject(), "two");
}

// A user without an entry reads as 0. User 3 is stored before user 1, so entries may arrive in any
// order, and the second value for user 3 replaces the 12 by 14.
TEST_P(RoundTrip, LastReadPerUser) {
  EXPECT_EQ(Base->GetLastRead(3, LowerNameCrc("Joe")), 0);
  Base->SetLastRead(3, 12, LowerNameCrc("Joe"));
  Base->SetLastRead(1, 7, LowerNameCrc("Ann"));
  EXPECT_EQ(Base->GetLastRead(3, LowerNameCrc("Joe")), 12);
  EXPECT_EQ(Base->GetLastRead(1, LowerNameCrc("Ann")), 7);
  Base->SetLastRead(3, 14, LowerNameCrc("Joe"));
  EXPECT_EQ(Base->GetLastRead(3, LowerNameCrc("Joe")), 14);
}

// The format name becomes part of the test name, where the framework accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.Name); });

}  // namespace
