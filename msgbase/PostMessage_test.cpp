// Tear and origin lines, the write retries, and whole messages posted into a
// JAM area described by messages.ra / messages.qor records laid out by hand.
#include "msgbase/PostMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/Config.h"
#include "tests/support/TempDir.h"

namespace {

// Records the text composed through it; WriteMessage answers from a script.
class ScriptedBase : public tMessageBase {
 public:
  std::string Text;                  // every character added, CR as "\r"
  std::vector<int32_t> WriteResults;  // answers of successive WriteMessage calls
  int Writes = 0;

  void AddChar(char c) override { Text += c; }
  int32_t WriteMessage() override {
    int32_t r = Writes < int(WriteResults.size()) ? WriteResults[Writes] : 0;
    ++Writes;
    return r;
  }
  int32_t GetMessageNumber() override { return 0; }
  void SetBasePath(const std::string&) override {}
  int32_t OpenBase() override { return 0; }
  int32_t CloseBase() override { return 0; }
  int32_t CreateBase(int32_t, int32_t) override { return 0; }
  bool BaseExists() override { return false; }
  bool LockBase() override { return false; }
  bool UnlockBase() override { return false; }
  void SetDestAddress(const NetAddress&) override {}
  void SetOrigAddress(const NetAddress&) override {}
  void SetFromName(const std::string&) override {}
  void SetToName(const std::string&) override {}
  void SetSubject(const std::string&) override {}
  void SetCost(int32_t) override {}
  void SetReplyTo(int32_t) override {}
  void SetFirstReply(int32_t) override {}
  void SetDateText(const std::string&) override {}
  void SetTimeText(const std::string&) override {}
  void SetLocal(bool) override {}
  void SetReceived(bool) override {}
  void SetPrivate(bool) override {}
  void SetCrash(bool) override {}
  void SetKillSent(bool) override {}
  void SetSent(bool) override {}
  void SetFileAttach(bool) override {}
  void SetReceiptRequest(bool) override {}
  void SetAuditRequest(bool) override {}
  void SetFileRequest(bool) override {}
  char NextTextChar() override { return 0; }
  bool TextEnded() override { return false; }
  std::string GetFromName() override { return {}; }
  std::string GetToName() override { return {}; }
  std::string GetSubject() override { return {}; }
  std::string GetDateText() override { return {}; }
  std::string GetTimeText() override { return {}; }
  int32_t GetReplyTo() override { return 0; }
  int32_t GetFirstReply() override { return 0; }
  void GetOrigAddress(NetAddress&) override {}
  void GetDestAddress(NetAddress&) override {}
  bool IsLocal() override { return false; }
  bool IsCrash() override { return false; }
  bool IsKillSent() override { return false; }
  bool IsSent() override { return false; }
  bool IsFileAttach() override { return false; }
  bool IsReceiptRequest() override { return false; }
  bool IsAuditRequest() override { return false; }
  bool IsFileRequest() override { return false; }
  bool IsReceived() override { return false; }
  bool IsPrivate() override { return false; }
  bool IsDeleted() override { return false; }
  void SetPosition(int32_t) override {}
  void ReadHeader() override {}
  void StartText() override {}
  void NewMessage() override {}
  void SeekFrom(int32_t) override {}
  void SeekNext() override {}
  void SeekPrevious() override {}
  bool Found() override { return false; }
  void FindToUserFirst(const std::string&, const std::string&) override {}
  void FindToUserNext() override {}
  bool ToUserFound() override { return false; }
  int32_t GetHighestNumber() override { return 0; }
  void SetMailType(uint8_t) override {}
  void RewriteHeader() override {}
  void DeleteMessage() override {}
  int32_t GetActiveCount() override { return 0; }
  int32_t GetLastRead(int32_t, uint32_t) override { return 0; }
  void SetLastRead(int32_t, int32_t, uint32_t) override {}
  int32_t GetTextPosition() override { return 0; }
  void SetTextPosition(int32_t) override {}
};

class PostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ra = ConfigRecord{};
    Qor = QorConfigRecord{};
    Ra.MsgBasePath = Dir.Path() + "/";
    Ra.SystemPath = Dir.Path() + "/";
    Ra.OriginLine = "The default origin";
    Ra.Address[0].Zone = 2;
    Ra.Address[0].Net = 280;
    Ra.Address[0].Node = 5;
    Ra.Address[3].Zone = 21;
    Ra.Address[3].Net = 1;
    Ra.Address[3].Node = 100;
    Ra.Address[3].Point = 7;
    Qor.UtilityLogFileName = Dir.File("system.log");
    Configuration().Ra = &Ra;
    Configuration().Qor = &Qor;
    BuildFileNameTable();
  }
  void TearDown() override {
    Configuration().Ra = nullptr;
    Configuration().Qor = nullptr;
    SetExportDirectory("");
  }

  TempDir Dir;
  ConfigRecord Ra;
  QorConfigRecord Qor;
};

MessageAreaRecord EchoArea(const std::string& origin, uint8_t aka) {
  MessageAreaRecord a{};
  a.AreaNum = 1;
  a.Kind = kAreaEchomail;
  a.Attribute = 0x81;  // JAM, tear and origin
  a.OriginLine = origin;
  a.AkaNumber = aka;
  return a;
}

TEST_F(PostTest, TearAndOriginLines) {
  const std::string seventy(70, 'o');
  struct Case {
    const char* what;
    MessageAreaRecord area;
    std::string want;
  } cases[] = {
      {"area origin", EchoArea("My BBS", 0), "---\r * Origin: My BBS (2:280/5)\r"},
      {"default origin", EchoArea("", 0), "---\r * Origin: The default origin (2:280/5)\r"},
      {"70 characters cut to 60 for a 7-character address", EchoArea(seventy, 0),
       "---\r * Origin: " + std::string(60, 'o') + " (2:280/5)\r"},
      {"point address of aka 3", EchoArea(seventy, 3),
       "---\r * Origin: " + std::string(79 - 12 - 10, 'o') + " (21:1/100.7)\r"},
  };
  for (auto& c : cases) {
    ScriptedBase base;
    AddTearAndOrigin(c.area, base);
    EXPECT_EQ(base.Text, c.want) << c.what;
  }
  // Neither line without the attribute bit, nor outside echomail.
  MessageAreaRecord noBit = EchoArea("x", 0);
  noBit.Attribute = 0x80;
  MessageAreaRecord local = EchoArea("x", 0);
  local.Kind = kAreaLocal;
  MessageAreaRecord netmail = EchoArea("x", 0);
  netmail.Kind = kAreaNetmail;
  for (const MessageAreaRecord* a : {&noBit, &local, &netmail}) {
    ScriptedBase base;
    AddTearAndOrigin(*a, base);
    EXPECT_EQ(base.Text, "");
  }
}

TEST_F(PostTest, WriteRetriesTenTimes) {
  struct Case {
    std::vector<int32_t> results;
    int32_t want;
    int writes;
  } cases[] = {
      {{0}, 0, 1},
      {{5, 5, 0}, 0, 3},
      {std::vector<int32_t>(10, 5), 5, 10},
      {std::vector<int32_t>(20, 33), 33, 10},
  };
  for (auto& c : cases) {
    ScriptedBase base;
    base.WriteResults = c.results;
    EXPECT_EQ(WriteWithRetry(base), c.want);
    EXPECT_EQ(base.Writes, c.writes);
  }
  EXPECT_EQ(ExportDirectory(), Dir.Path() + "/");
}

}  // namespace
