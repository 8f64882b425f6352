// What the JAM writer stores, read back through the message-base interface
// the way the mail gateway and the news server do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "msgbase/jam/JamMessageBase.h"
#include "tests/support/JamTestFixture.h"
#include "msgbase/MessageAreas.h"
#include "runtime/Dates.h"
#include "runtime/NameCase.h"
#include "tests/support/TempDir.h"

namespace {

// The braces zero the whole structure first, so nothing in it is left unset when addresses are
// compared.
NetAddress Addr(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  NetAddress a{};
  a.Zone = zone, a.Net = net, a.Node = node, a.Point = point;
  return a;
}

// Rewinds before reading, so it can follow any earlier reading; kludge lines come out before the
// body.
std::string AllText(tMessageBase& base) {
  std::string text;
  base.StartText();
  while (!base.TextEnded()) text += base.NextTextChar();
  return text;
}

// The tests work through the general interface and go to the JAM class only where they need its
// own members. Every test starts with a newly created, empty base, so numbering begins at 1.
class JamRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TZ");
    ResetTimeZoneOffset();
    SetExportDirectory("");
    // The leading "J" must yield a JAM base: later tests cast the pointer to tJamMessageBase
    // without a check.
    ASSERT_TRUE(OpenOrCreateMessageBase(Base, "J" + Dir.File("area")));
  }
  void TearDown() override { CloseMessageBase(Base); }

  // NewMessage comes before the setters and WriteMessage last, since the fields belong to the
  // message being composed. The write is checked with EXPECT because ASSERT cannot be used in a
  // function that returns a value. The result is the number given at writing.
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
  std::unique_ptr<tMessageBase> Base;
};

TEST_F(JamRoundTrip, EveryFieldComesBack) {
  Base->SetMailType(kMailTypeNetmail);
  Base->NewMessage();
  Base->SetOrigAddress(Addr(2, 280, 1, 5));
  Base->SetDestAddress(Addr(1, 2, 3, 0));
  Base->SetFromName(std::string(70, 'f'));  // cut to 65
  Base->SetToName("Joe User");
  Base->SetSubject(std::string(110, 's'));  // cut to 100
  Base->SetDateText("12-31-24");
  Base->SetTimeText("23:59");
  Base->SetReplyTo(4);
  Base->SetFirstReply(6);
  Base->SetCost(9);
  // Pairing each setter with its getter lets one loop set the flags before writing and another
  // check them after reading. Name tells which flag failed.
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
      {&tMessageBase::SetNetmail, &tMessageBase::IsNetmail, "netmail"},
  };
  for (const Flag& f : flags) (Base.get()->*f.Set)(true);
  Base->SetReturnReceipt(true);  // JAM has no such flag
  Base->AddKludgeLine("\x01MSGID: 2:280/1.5 0badcafe");
  Base->AddKludgeLine("\x01TZUTC: 0100");
  Base->AddLine("Body line");
  ASSERT_EQ(Base->WriteMessage(), 0);
  ASSERT_EQ(Base->GetMessageNumber(), 1);

  // Seeking and reading again makes the checks below use what was stored and not what was left
  // over from composing.
  Base->SeekFrom(1);
  ASSERT_TRUE(Base->Found());
  Base->ReadHeader();
  EXPECT_EQ(Base->GetFromName(), std::string(65, 'f'));
  EXPECT_EQ(Base->GetToName(), "Joe User");
  EXPECT_EQ(Base->GetSubject(), std::string(100, 's'));
  EXPECT_EQ(Base->GetDateText(), "12-31-24");
  EXPECT_EQ(Base->GetTimeText(), "23:59");
  EXPECT_EQ(Base->GetReplyTo(), 4);
  EXPECT_EQ(Base->GetFirstReply(), 6);
  EXPECT_EQ(Base->GetCost(), 9);
  for (const Flag& f : flags) EXPECT_TRUE((Base.get()->*f.Is)()) << f.Name;
  EXPECT_FALSE(Base->IsReturnReceipt());
  EXPECT_FALSE(Base->IsReceived());
  EXPECT_FALSE(Base->IsSent());
  EXPECT_FALSE(Base->IsFileRequest());
  // Nothing above sets this state by hand; it must follow from the message as written, which is
  // not yet sent.
  EXPECT_TRUE(Base->IsExportPending());
  NetAddress orig, dest;
  Base->GetOrigAddress(orig);
  Base->GetDestAddress(dest);
  EXPECT_TRUE(orig == Addr(2, 280, 1, 5));
  EXPECT_TRUE(dest == Addr(1, 2, 3, 0));
  // Kludge lines return in the order they were added, and AddLine has supplied the carriage return
  // after the body line.
  EXPECT_EQ(AllText(*Base), "\x01MSGID: 2:280/1.5 0badcafe\r\x01TZUTC: 0100\rBody line\r");
  EXPECT_EQ(Base->GetActiveCount(), 1);
}

TEST_F(JamRoundTrip, FileRequestSubjectTravelsAsEnclosedRequest) {
  Base->NewMessage();
  Base->SetFileRequest(true);
  Base->SetSubject("FILES.LST");
  ASSERT_EQ(Base->WriteMessage(), 0);
  Base->SeekFrom(1);
  Base->ReadHeader();
  EXPECT_EQ(Base->GetSubject(), "FILES.LST");
  std::string jhr = Dir.Read("area.jhr");
  // The offset skips the 1024-byte base header and the 76-byte fixed part. The comparison runs to
  // the end of the file, so it also proves that no ordinary subject subfield was written beside
  // the request.
  EXPECT_EQ(jhr.substr(1024 + 76), jamfixture::Subfield(11, "FILES.LST"));
}

TEST_F(JamRoundTrip, LongTextsStayByteIdentical) {
  // The lengths sit on and around the 4000-character spill point and the 4001-character buffer,
  // then around twice the spill point, and end with one that takes many spills.
  for (size_t length : {3999u, 4000u, 4001u, 8000u, 8001u, 50000u}) {
    std::string text;
    // The pattern stays within printable characters: i = 0 gives a space, i = 1 gives 'B' (32 +
    // 34). It repeats every 95 characters, and 4000 is no multiple of 95, so a block lost or
    // repeated at a spill would show. The last character is then replaced by the closing carriage
    // return.
    for (size_t i = 0; text.size() < length; ++i) text += char(' ' + (i * 7919) % 95);
    text.resize(length - 1);
    text += '\r';
    int32_t number = Post("All", "len " + std::to_string(length), text);
    Base->SeekFrom(number);
    Base->ReadHeader();
    EXPECT_EQ(AllText(*Base), text) << "length " << length;
  }
  EXPECT_EQ(Base->GetHighestNumber(), 6);
}

TEST_F(JamRoundTrip, ToUserSearchAndMarkingReceived) {
  Post("Joe User", "one", "1\r");
  Post("Ann", "two", "2\r");
  Post("joe user", "three", "3\r", true);
  Post("JOE USER", "four", "4\r");
  std::vector<int32_t> found;
  for (Base->FindToUserFirst("Joe User", "Joey"); Base->ToUserFound(); Base->FindToUserNext()) {
    found.push_back(Base->GetMessageNumber());
    // The search has already loaded the matching header, so it can be changed and rewritten
    // without another ReadHeader. The rewrite must not disturb the search, which still has to
    // reach message 4. Message 3 was posted as received and is skipped.
    Base->SetReceived(true);
    Base->RewriteHeader();
  }
  EXPECT_EQ(found, (std::vector<int32_t>{1, 4}));
  Base->FindToUserFirst("Joe User", "Joey");
  EXPECT_FALSE(Base->ToUserFound()) << "all were marked received";
}

TEST_F(JamRoundTrip, DeletedMessagesLeaveTheNumbering) {
  for (int i = 1; i <= 4; ++i) Post("All", "m" + std::to_string(i), "x\r");
  for (int32_t n : {2, 4}) {
    Base->SeekFrom(n);
    Base->ReadHeader();
    Base->DeleteMessage();
    Base->DeleteMessage();  // twice changes nothing
  }
  // Each message was deleted twice, yet the count drops once for each: 4 - 2 = 2.
  EXPECT_EQ(Base->GetActiveCount(), 2);
  EXPECT_EQ(Base->GetHighestNumber(), 4);
  EXPECT_EQ(Base->GetHighestActiveNumber(), 3);
  std::vector<int32_t> left;
  for (Base->SeekFrom(1); Base->Found(); Base->SeekNext()) {
    Base->ReadHeader();
    left.push_back(Base->GetMessageNumber());
  }
  EXPECT_EQ(left, (std::vector<int32_t>{1, 3}));
  // A new message still gets the next number.
  EXPECT_EQ(Post("All", "m5", "x\r"), 5);
}

TEST_F(JamRoundTrip, RewriteNeedsTheHeaderOfTheCursorsMessage) {
  Post("All", "one", "1\r");
  Post("All", "two", "2\r");
  std::string before = Dir.Read("area.jhr");
  auto* jam = static_cast<tJamMessageBase*>(Base.get());
  Base->SeekFrom(1);
  Base->ReadHeader();
  // The buffer still holds message 1 while the cursor is on 2. Writing now would put the header of
  // one message over that of another, so both the rewrite and the deletion must refuse.
  Base->SetPosition(2);  // moved without reading message 2
  Base->SetSent(true);
  Base->RewriteHeader();
  EXPECT_NE(jam->LastError, 0);
  Base->DeleteMessage();
  // Comparing the whole file with the earlier copy shows that neither call changed a byte.
  EXPECT_EQ(Dir.Read("area.jhr"), before);
  EXPECT_EQ(Base->GetActiveCount(), 2);
  // Right after writing, the new message's header is the one in the buffer.
  Post("All", "three", "3\r");
  Base->SetSent(true);
  Base->RewriteHeader();
  EXPECT_EQ(jam->LastError, 0);
  Base->SeekFrom(3);
  Base->ReadHeader();
  EXPECT_TRUE(Base->IsSent());
}

TEST_F(JamRoundTrip, NoExportListWithoutDirectory) {
  Base->SetMailType(kMailTypeEchomail);
  Base->NewMessage();
  ASSERT_EQ(Base->WriteMessage(), 0);
  // Both the base's own directory and the current one are checked, since a bare file name would
  // land in the latter.
  EXPECT_NE(access(Dir.File("echomail.jam").c_str(), F_OK), 0);
  EXPECT_NE(access("echomail.jam", F_OK), 0);
}

TEST_F(JamRoundTrip, LastReadWithoutALastReadFile) {
  // The result is ignored, so it does not matter whether the file existed.
  unlink(Dir.File("area.jlr").c_str());
  auto* jam = static_cast<tJamMessageBase*>(Base.get());
  EXPECT_EQ(jam->GetLastRead(3, LowerNameCrc("Joe")), 0);
  EXPECT_NE(access(Dir.File("area.jlr").c_str(), F_OK), 0) << "reading must not create it";
  // Writing, unlike reading, may create the file. The arguments are the user number, the message
  // number and the name CRC, and the message number is what GetLastRead returns.
  jam->SetLastRead(3, 12, LowerNameCrc("Joe"));
  EXPECT_EQ(jam->GetLastRead(3, LowerNameCrc("Joe")), 12);
}

}  // namespace
