// Tear and origin lines, the write retries, and whole messages posted into a
// JAM area described by messages.ra / messages.qor records laid out by hand.
#include "msgbase/PostMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "msgbase/FtnText.h"
#include "runtime/Config.h"
#include "runtime/FileLayers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

// Records the text composed through it; WriteMessage answers from a script.
class ScriptedBase : public tMessageBase {
 public:
  std::string Text;                  // every character added, CR as "\r"
  std::vector<int32_t> WriteResults;  // answers of successive WriteMessage calls
  int Writes = 0;

  // AddLine is not overridden, so the lines it composes arrive here character by character and
  // Text shows them with their line ends.
  void AddChar(char c) override { Text += c; }
  int32_t WriteMessage() override {
    // Once the script is used up, writes succeed; an empty script therefore means success at the
    // first attempt.
    int32_t r = Writes < int(WriteResults.size()) ? WriteResults[Writes] : 0;
    ++Writes;
    return r;
  }
  // The remaining overrides exist so that the class can be instantiated. They ignore what they are
  // given and return zero, false or empty values.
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
  // Stays false for good, so a loop that reads text until the end would not finish on this base.
  // It suits tests that write only.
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

// Gives each test a directory and a configuration with a default origin and two addresses: aka 0
// is 2:280/5, and aka 3 is 21:1/100.7. Their texts differ in length, 7 and 10 characters, which
// the origin tests use to get different cuts.
class PostTest : public ::testing::Test {
 protected:
  // The configuration record is filled in before Install, so derived fixtures must have their area
  // files written before they call this.
  void SetUp() override {
    Ra.SystemPath = Dir.Path() + "/";
    Ra.OriginLine = "The default origin";
    Ra.Address[0].Zone = 2;
    Ra.Address[0].Net = 280;
    Ra.Address[0].Node = 5;
    Ra.Address[3].Zone = 21;
    Ra.Address[3].Net = 1;
    Ra.Address[3].Node = 100;
    Ra.Address[3].Point = 7;
    Cfg.Install();
  }
  void TearDown() override {
    // Posting leaves the process-wide export directory pointing at this test's directory; clearing
    // it keeps the setting from reaching the next test.
    SetExportDirectory("");
  }

  // The order of these three members matters: Cfg is built from the path of Dir, and Ra refers to
  // a record inside Cfg.
  TempDir Dir;
  TestConfiguration Cfg{Dir.Path()};
  ConfigRecord& Ra = Cfg.Ra;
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
  // Longer than the room left by either address, 60 and 57 characters, so both cases have to cut
  // it.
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
    // A new base for each case, because Text only grows.
    ScriptedBase base;
    AddTearAndOrigin(c.area, base);
    EXPECT_EQ(base.Text, c.want) << c.what;
  }
  // Neither line without the attribute bit, nor outside echomail.
  MessageAreaRecord noBit = EchoArea("x", 0);
  // Clears bit 0 and leaves bit 7, so this area differs from a working one in the tear and origin
  // attribute alone. The two areas below keep the attribute and differ in kind.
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
  // The cases cover success at once, success on the third attempt, and failure throughout. The
  // last script holds twenty failures, which shows that the loop stops by its own count of ten and
  // not because the answers ran out.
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

// messages.ra / messages.qor records laid out from the field offsets.
struct AreaSpec {
  // Zero marks the record as unused. This is the area's number, not its position in the file,
  // which is what PostRequest::AreaRecord refers to.
  uint16_t areaNum;
  std::string name;
  uint8_t kind;
  uint8_t attribute;
  std::string origin;
  uint8_t aka;
  std::string basePath;
  uint8_t extAttribute;
};

// Builds one 224-byte messages.ra record. Texts are stored as a length byte followed by the
// characters, and nothing checks their length: a name over 40 characters would run into the kind
// at offset 45, an origin over 60 into the aka at 143.
std::string AreaBytes(const AreaSpec& a) {
  std::string r(224, '\0');
  // Low byte first: area number 300 would be stored as 0x2C, 0x01.
  r[0] = char(a.areaNum & 0xFF);
  r[1] = char(a.areaNum >> 8);
  auto text = [&](size_t off, const std::string& t) {
    r[off] = char(t.size());
    // Replaces as many bytes as the text has, so the record keeps its size and the later offsets
    // stay valid.
    r.replace(off + 1, t.size(), t);
  };
  text(4, a.name);
  r[45] = char(a.kind);
  r[47] = char(a.attribute);
  text(82, a.origin);
  r[143] = char(a.aka);
  text(145, a.basePath);
  return r;
}

// The matching messages.qor record, 287 bytes with just the extended attribute filled in. Both
// files are read by the same record number, so they must list the areas in the same order.
std::string AreaExtBytes(const AreaSpec& a) {
  std::string r(287, '\0');
  r[133] = char(a.extAttribute);
  return r;
}

// One stored message as a reader sees it; lines holds the kludges as well as the text, in stored
// order.
struct ReadBack {
  std::string from, to, subject, date, time;
  NetAddress orig, dest;
  bool priv = false, killSent = false, crash = false, local = false, netmail = false;
  std::vector<std::string> lines;
  int32_t number = 0;
};

// Reads a base from its first message to its last through an object of its own, so the checks see
// what was stored and not what the poster still held. A base that does not open gives an empty
// list, which is why callers assert the size before they index.
std::vector<ReadBack> ReadAll(const std::string& typedPath) {
  std::vector<ReadBack> all;
  std::unique_ptr<tMessageBase> base;
  if (!OpenMessageBase(base, typedPath)) return all;
  for (base->SeekFrom(1); base->Found(); base->SeekNext()) {
    ReadBack m;
    // The header has to be loaded for the current message before the getters below are asked for
    // its fields.
    base->ReadHeader();
    m.from = base->GetFromName();
    m.to = base->GetToName();
    m.subject = base->GetSubject();
    m.date = base->GetDateText();
    m.time = base->GetTimeText();
    base->GetOrigAddress(m.orig);
    base->GetDestAddress(m.dest);
    m.priv = base->IsPrivate();
    m.killSent = base->IsKillSent();
    m.crash = base->IsCrash();
    m.local = base->IsLocal();
    m.netmail = base->IsNetmail();
    m.number = base->GetMessageNumber();
    base->StartText();
    while (!base->TextEnded()) m.lines.push_back(base->ReadLine(200));
    all.push_back(m);
  }
  CloseMessageBase(base);
  return all;
}

// Adds six areas on disk to the configuration. Records count from 1 in the order listed: 1 local,
// 2 netmail, 3 echomail, 4 unused, 5 of kind 3, and 6 with a path where no base can be created.
class PostIntoJamTest : public PostTest {
 protected:
  void SetUp() override {
    // The area files must exist before the name table is built.
    areas = {
        {10, "Local chat", kAreaLocal, 0x80, "", 0, Dir.File("jam/local"), 0},
        {20, "Net mail", kAreaNetmail, 0x80, "", 0, Dir.File("jam/netmail"), 0},
        {30, "Echo one", kAreaEchomail, 0x81, "Echo origin", 3, Dir.File("jam/echo"), 0},
        {0, "Unused", kAreaLocal, 0x80, "", 0, Dir.File("jam/unused"), 0},
        {50, "Kind three", 3, 0x80, "", 0, Dir.File("jam/three"), 0},
        {60, "Nowhere", kAreaLocal, 0x80, "", 0, "/proc/no/such/dir/base", 0},
    };
    std::string ra, qor;
    // One pass fills both files, which keeps record n of one beside record n of the other.
    for (const auto& a : areas) {
      ra += AreaBytes(a);
      qor += AreaExtBytes(a);
    }
    Dir.Write("messages.ra", ra);
    Dir.Write("messages.qor", qor);
    PostTest::SetUp();
  }
  std::vector<AreaSpec> areas;
};

TEST_F(PostIntoJamTest, EchomailCarriesKludgesTextTearAndOrigin) {
  // A value no post would return, so the check for 1 below proves that the number was assigned.
  int32_t number = -7;
  PostFlags flags;
  flags.Private = true;
  ASSERT_EQ(PostMessage({.AreaRecord = 3,
                         .ToName = "All",
                         .FromName = "John Doe",
                         .Subject = "Hello echo",
                         .Flags = flags,
                         .Lines = {"First line", "", "Third line"},
                         .DateText = "12-21-26",
                         .TimeText = "23:59",
                         .ReplyId = "2:280/5 1234abcd"},
                        number),
            0);
  EXPECT_EQ(number, 1);
  // The second post leaves out flags and reply, to show that neither carries over from the first
  // and that numbering goes on at 2.
  int32_t second = 0;
  ASSERT_EQ(PostMessage({.AreaRecord = 3,
                         .ToName = "Ann",
                         .FromName = "Jane",
                         .Subject = "Again",
                         .Lines = {"x"},
                         .DateText = "12-22-26",
                         .TimeText = "00:01"},
                        second), 0);
  EXPECT_EQ(second, 2);

  // The letter J selects the JAM class in NewMessageBase. No posting run lives in this test, so
  // the posts have closed their base by now.
  auto msgs = ReadAll("J" + Dir.File("jam/echo"));
  ASSERT_EQ(msgs.size(), 2u);
  const ReadBack& m = msgs[0];
  EXPECT_EQ(m.from, "John Doe");
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.subject, "Hello echo");
  EXPECT_EQ(m.date, "12-21-26");
  EXPECT_EQ(m.time, "23:59");
  EXPECT_TRUE(m.priv);
  EXPECT_TRUE(m.local);
  EXPECT_EQ(AddressToText(m.orig), "21:1/100.7");
  // Three kludges and five body lines make the eight; asserting it here makes the indexing below
  // valid.
  ASSERT_GE(m.lines.size(), 8u);
  EXPECT_EQ(m.lines[0], "\x01PID: QorBBS/OS2 v0.10.rc1");
  // The identifier carries the area's aka address and a serial of eight lower-case hex digits; the
  // serial differs from run to run, so only its form is checked.
  EXPECT_TRUE(std::regex_match(m.lines[1], std::regex("\x01MSGID: 21:1/100\\.7 [0-9a-f]{8}"))) << m.lines[1];
  EXPECT_EQ(m.lines[2], "\x01REPLY: 2:280/5 1234abcd");
  // The body starts after PID, MSGID and REPLY. Empty lines at the end are dropped, since reading
  // may yield one after the last line of text; the empty line inside the message has to survive.
  std::vector<std::string> body(m.lines.begin() + 3, m.lines.end());
  while (!body.empty() && body.back().empty()) body.pop_back();
  std::vector<std::string> want = {"First line", "", "Third line", "---", " * Origin: Echo origin (21:1/100.7)"};
  EXPECT_EQ(body, want);
  EXPECT_FALSE(msgs[1].priv);
  EXPECT_NE(msgs[1].lines[1], m.lines[1]) << "two messages with one MSGID";
  EXPECT_EQ(Dir.Read("echomail.jam").empty(), false) << "echomail announced in the message-base directory";
}

// Shows how typed addresses are completed from the area's 2:280/5: "3" replaces the node, ".9"
// adds a point, a full address replaces everything, and an empty text leaves the area's address.
TEST_F(PostIntoJamTest, NetmailAddressesAndFlags) {
  struct Case {
    std::string dest, orig;
    std::string wantDest, wantOrig;
  } cases[] = {
      {"", "", "2:280/5", "2:280/5"},               // to the area's own address
      {"3", "", "2:280/3", "2:280/5"},
      {"1:2/3.4", ".9", "1:2/3.4", "2:280/5.9"},
  };
  for (const auto& c : cases) {
    int32_t number = 0;
    PostFlags flags;
    flags.Crash = true;
    ASSERT_EQ(PostMessage({.AreaRecord = 2,
                           .ToName = "Sysop",
                           .FromName = "Gate",
                           .Subject = "Net",
                           .Flags = flags,
                           .Lines = {"body"},
                           .DestText = c.dest,
                           .OrigText = c.orig,
                           .DateText = "01-02-27",
                           .TimeText = "03:04"},
                          number),
              0);
  }
  auto msgs = ReadAll("J" + Dir.File("jam/netmail"));
  ASSERT_EQ(msgs.size(), std::size(cases));
  // The messages were posted in the order of the cases, so message i belongs to case i.
  for (size_t i = 0; i < msgs.size(); ++i) {
    EXPECT_EQ(AddressToText(msgs[i].dest), cases[i].wantDest) << "dest \"" << cases[i].dest << "\"";
    EXPECT_EQ(AddressToText(msgs[i].orig), cases[i].wantOrig) << "orig \"" << cases[i].orig << "\"";
    EXPECT_TRUE(msgs[i].crash);
    EXPECT_TRUE(msgs[i].netmail);
    // Compares the last line, or the one before it when the last is empty, so that a tear line
    // after the body would show up.
    EXPECT_EQ(msgs[i].lines.back().empty() ? msgs[i].lines[msgs[i].lines.size() - 2] : msgs[i].lines.back(), "body")
        << "netmail gets no tear line";
  }
  EXPECT_FALSE(Dir.Read("netmail.jam").empty());
}

// The identifier holds a carriage return followed by a second kludge and a line of text.
// PostMessage must cut it at that first break, so neither of the two may appear in the stored
// message.
TEST_F(PostIntoJamTest, ReplyIdIsOneLine) {
  int32_t number = 0;
  ASSERT_EQ(PostMessage({.AreaRecord = 1,
                         .ToName = "A",
                         .FromName = "B",
                         .Subject = "S",
                         .Lines = {"body"},
                         .DateText = "01-02-27",
                         .TimeText = "03:04",
                         .ReplyId = "2:280/5 0000abcd\r\x01" "MSGID: 9:9/9 deadbeef\rFake text"},
                        number),
            0);
  auto msgs = ReadAll("J" + Dir.File("jam/local"));
  ASSERT_EQ(msgs.size(), 1u);
  std::vector<std::string> body = msgs[0].lines;
  while (!body.empty() && body.back().empty()) body.pop_back();
  // PID, MSGID, REPLY and the one body line; a fifth line would mean that part of the identifier
  // got through.
  ASSERT_EQ(body.size(), 4u);
  EXPECT_EQ(body[2], "\x01" "REPLY: 2:280/5 0000abcd");
  EXPECT_EQ(body[3], "body");
}

// The local post gives a destination on purpose: DestText counts for netmail alone, so "7" must
// leave the stored address at 0:0/0.
TEST_F(PostIntoJamTest, LocalAndKindThree) {
  int32_t number = 0;
  ASSERT_EQ(PostMessage({.AreaRecord = 1,
                         .ToName = "A",
                         .FromName = "B",
                         .Subject = "Local",
                         .Lines = {"only"},
                         .DestText = "7",
                         .DateText = "01-02-27",
                         .TimeText = "03:04"},
                        number), 0);
  ASSERT_EQ(PostMessage({.AreaRecord = 5,
                         .ToName = "A",
                         .FromName = "B",
                         .Subject = "Three",
                         .Lines = {"only"},
                         .DateText = "01-02-27",
                         .TimeText = "03:04"},
                        number), 0);
  auto local = ReadAll("J" + Dir.File("jam/local"));
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(AddressToText(local[0].dest), "0:0/0") << "only netmail has a destination";
  EXPECT_FALSE(local[0].killSent);
  // The post into this area asked for no flags, so the kill/sent attribute can come only from the
  // area's kind.
  auto three = ReadAll("J" + Dir.File("jam/three"));
  ASSERT_EQ(three.size(), 1u);
  EXPECT_TRUE(three[0].killSent) << "kind 3 is always kill/sent";
}

// Threads of one server post into one area at once: every message is stored
// once, numbered without gaps, and no two share a MSGID.
TEST_F(PostIntoJamTest, ThreadsPostWithDistinctMsgIds) {
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  // Sized before the threads start, with one slot for each, so they count failures without a lock.
  // The main thread looks at the slots after the joins.
  std::vector<int32_t> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < kEach; ++i) {
        int32_t number = 0;
        // Unique to thread and message, and used as both subject and body, so a header stored with
        // another message's text is noticed.
        std::string text = "thread " + std::to_string(t) + " message " + std::to_string(i);
        if (PostMessage({.AreaRecord = 3,
                         .ToName = "All",
                         .FromName = "T" + std::to_string(t),
                         .Subject = text,
                         .Lines = {text},
                         .DateText = "01-02-27",
                         .TimeText = "03:04"},
                        number) != 0)
          ++failures[t];
      }
    });
  // Everything must be written before the base is read back and counted.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int32_t>(kThreads, 0));
  auto msgs = ReadAll("J" + Dir.File("jam/echo"));
  ASSERT_EQ(msgs.size(), size_t(kThreads * kEach));
  std::set<std::string> ids, subjects;
  for (size_t i = 0; i < msgs.size(); ++i) {
    // One hundred messages must carry the numbers 1 to 100 in order; a number given out twice or
    // skipped shifts the sequence.
    EXPECT_EQ(msgs[i].number, int32_t(i + 1));
    // Without a reply the lines run PID, MSGID, text, so indexes 1 and 2 below need at least
    // three.
    ASSERT_GE(msgs[i].lines.size(), 3u);
    // A set drops duplicates, so a size equal to the message count proves that all entries differ;
    // the same holds for the subjects.
    ids.insert(msgs[i].lines[1]);
    subjects.insert(msgs[i].subject);
    EXPECT_EQ(msgs[i].lines[2], msgs[i].subject) << "text and header of one message";
  }
  EXPECT_EQ(ids.size(), msgs.size()) << "duplicate MSGIDs";
  EXPECT_EQ(subjects.size(), msgs.size()) << "a message stored twice or lost";
}

// Covers both error codes that come before any write. Record 4 has area number 0, record 99 lies
// beyond the six in the files, and record 6 is a valid area whose directory under /proc cannot be
// made.
TEST_F(PostIntoJamTest, MissingAreasWriteNothing) {
  struct Case {
    const char* what;
    uint16_t record;
    int32_t want;
  } cases[] = {
      {"record 0", 0, kErrNoSuchArea},
      {"unused record", 4, kErrNoSuchArea},
      {"past the end", 99, kErrNoSuchArea},
      {"base cannot be created", 6, kErrBaseNotOpened},
  };
  for (const auto& c : cases) {
    // Set anew for each case, so that the check below can tell an untouched number from one
    // assigned by a failing post.
    int32_t number = -7;
    EXPECT_EQ(PostMessage({.AreaRecord = c.record,
                           .ToName = "A",
                           .FromName = "B",
                           .Subject = "S",
                           .Lines = {"t"},
                           .DateText = "01-02-27",
                           .TimeText = "03:04"},
                          number),
              c.want)
        << c.what;
    EXPECT_EQ(number, -7) << c.what << ": message number must stay";
  }
  // The unused record does name a base path. The missing header file shows that the post gave up
  // before it opened or created a base there.
  EXPECT_FALSE(FileExist(Dir.File("jam/unused.jhr")));
}

}  // namespace
