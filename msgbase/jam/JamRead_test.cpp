// Reading JAM bases built byte by byte from the format: header fields,
// kludge lines rebuilt from subfields, navigation over deleted and missing
// messages, the to-user search, and the common word-wrapping line reader.
#include <gtest/gtest.h>

#include <cstdlib>

#include "msgbase/jam/JamMessageBase.h"
#include "tests/support/JamTestFixture.h"
#include "runtime/Dates.h"
#include "runtime/NameCase.h"
#include "tests/support/TempDir.h"

using namespace jamfixture;

namespace {

// The receiver's CRC comes from LowerNameCrc, which lets "Joe User" and "JOE USER" share one index
// value. Tests overwrite ToCrc, Attribute or Deleted afterwards to stage a deletion or a CRC
// collision. The number also goes into the subject, so message 60 can be told apart by "Subject
// 60".
Message Simple(uint32_t number, const std::string& to, const std::string& text, uint32_t attribute = 0) {
  Message m;
  m.Number = number;
  m.Attribute = attribute;
  m.Subfields = Subfield(2, "Sender") + Subfield(3, to) + Subfield(6, "Subject " + std::to_string(number));
  m.Text = text;
  m.ToCrc = LowerNameCrc(to);
  return m;
}

// StartText rewinds first, so the result is the whole text whatever was read before. Rebuilt
// kludge lines come ahead of the stored body. The call leaves the text at its end.
std::string AllText(tMessageBase& base) {
  std::string text;
  base.StartText();
  while (!base.TextEnded()) text += base.NextTextChar();
  return text;
}

// Each test gets a fresh directory and a fresh base object. Dir is declared before Base, so Base
// is destroyed first and never outlives the directory object holding its files.
class JamRead : public ::testing::Test {
 protected:
  // An inherited TZ could shift the expected date and time texts, so it is removed before the
  // offset is reset.
  void SetUp() override {
    unsetenv("TZ");
    ResetTimeZoneOffset();
  }
  // The assertion leaves only this helper when opening fails; the calling test still runs on.
  // baseMsgNum is the number of index record 0: with 50, records 0 and 1 stand for messages 50 and
  // 51.
  void Open(const std::vector<Message>& messages, uint32_t baseMsgNum = 1) {
    WriteBase(Dir, "base", BuildBase(messages, baseMsgNum));
    Base.SetBasePath(Dir.File("base"));
    ASSERT_EQ(Base.OpenBase(), 0);
  }
  // This walks the shared Base and leaves its cursor past the last message, so a caller must seek
  // again before reading. ReadHeader comes before GetMessageNumber on each step because the number
  // is taken from what was read.
  std::vector<int32_t> Numbers() {
    std::vector<int32_t> numbers;
    for (Base.SeekFrom(1); Base.Found(); Base.SeekNext()) {
      Base.ReadHeader();
      numbers.push_back(Base.GetMessageNumber());
    }
    return numbers;
  }
  TempDir Dir;
  tJamMessageBase Base;
};

TEST_F(JamRead, HeaderFieldsAndKludgesFromSubfields) {
  Message m;
  m.Number = 1;
  // The bits are netmail type, local, private, sent and crash, matching the five flags expected
  // true below. Received (0x08) and kill-sent (0x20) stay clear to show that neighbouring bits are
  // not mixed up.
  m.Attribute = 0x02000000 | 0x01 | 0x04 | 0x10 | 0x100;
  m.DateWritten = 1041480300;  // 2003-01-02 04:05:00
  m.ReplyTo = 7, m.Reply1st = 9, m.ReplyNext = 11, m.Cost = 3;
  // Names, subject and destination stand after the kludges, so they must be found by identifier
  // and not by position. Identifier 77 is unknown and must leave no line in the text. No subfield
  // 0 is present, which forces the origin address to come from the MSGID.
  m.Subfields = Subfield(4, "2:280/1.5 12345678") + Subfield(5, "1:2/3 cafe") + Subfield(7, "Pid 1") +
                Subfield(8, "trace") + Subfield(2000, "TZUTC: 0100") + Subfield(2001, "280/1 2") +
                Subfield(2002, "280/1") + Subfield(2003, "IMM") + Subfield(77, "unknown") +
                Subfield(2, "Sender Name") + Subfield(3, "Joe User") + Subfield(6, "The subject") +
                Subfield(1, "1:2/3.4");
  m.Text = "Hello\rWorld\r";
  Open({m});
  Base.SeekFrom(1);
  ASSERT_TRUE(Base.Found());
  Base.ReadHeader();
  EXPECT_EQ(Base.LastError, 0);
  EXPECT_EQ(Base.GetFromName(), "Sender Name");
  EXPECT_EQ(Base.GetToName(), "Joe User");
  EXPECT_EQ(Base.GetSubject(), "The subject");
  EXPECT_EQ(Base.GetDateText(), "01-02-03");
  EXPECT_EQ(Base.GetTimeText(), "04:05");
  EXPECT_EQ(Base.GetReplyTo(), 7);
  EXPECT_EQ(Base.GetFirstReply(), 9);
  EXPECT_EQ(Base.GetNextReply(), 11);
  EXPECT_EQ(Base.GetCost(), 3);
  EXPECT_TRUE(Base.IsLocal() && Base.IsPrivate() && Base.IsSent() && Base.IsCrash() && Base.IsNetmail());
  EXPECT_FALSE(Base.IsReceived() || Base.IsKillSent() || Base.IsDeleted() || Base.IsReturnReceipt());
  NetAddress orig, dest;
  Base.GetOrigAddress(orig);
  Base.GetDestAddress(dest);
  // Zone, net and node are packed into one number so that one comparison covers all three: 2:280/1
  // gives 2 * 1000000 + 280 * 1000 + 1 = 2280001.
  EXPECT_EQ(orig.Zone.Get() * 1000000 + orig.Net * 1000 + orig.Node, 2280001);
  EXPECT_EQ(orig.Point.Get(), 5);  // from the MSGID: there is no origin subfield
  EXPECT_EQ(dest.Zone.Get() * 1000000 + dest.Net * 1000 + dest.Node, 1002003);
  EXPECT_EQ(dest.Point.Get(), 4);
  // Kludge lines follow the order of the subfields, each behind its own keyword, while subfield
  // 2000 already carries its keyword in its text. The literal is split before FLAGS because a hex
  // escape takes every hex digit after it, and the F would become part of the character.
  EXPECT_EQ(AllText(Base),
            "\x01MSGID: 2:280/1.5 12345678\r\x01REPLY: 1:2/3 cafe\r\x01PID: Pid 1\r\x01Via trace\r"
            "\x01TZUTC: 0100\r\x01SEEN-BY: 280/1 2\r\x01PATH: 280/1\r\x01" "FLAGS: IMM\r"
            "Hello\rWorld\r");
}

// All three messages carry the same subfields and differ only in the attribute, so the attribute
// alone must choose the subject. Without either flag the enclosed names are ignored even though
// they are present.
TEST_F(JamRead, EnclosedFileSubjectOnlyWithItsFlag) {
  struct Case {
    uint32_t Attribute;
    std::string WantSubject;
  };
  const Case cases[] = {
      {0, "plain"},
      {0x2000, "file.zip"},  // file attach: enclosed file
      {0x1000, "req.txt"},   // file request: enclosed request
  };
  for (const Case& c : cases) {
    Message m;
    m.Number = 1;
    m.Attribute = c.Attribute;
    m.Subfields = Subfield(6, "plain") + Subfield(9, "file.zip") + Subfield(11, "req.txt");
    TempDir dir;
    WriteBase(dir, "b", BuildBase({m}));
    tJamMessageBase base;
    base.SetBasePath(dir.File("b"));
    ASSERT_EQ(base.OpenBase(), 0);
    base.SeekFrom(1);
    base.ReadHeader();
    EXPECT_EQ(base.GetSubject(), c.WantSubject) << "attribute " << c.Attribute;
  }
}

// Covers both ways a message can be gone: an index record without a header, and a header that is
// still there but marked deleted. Either kind has to be skipped in both directions.
TEST_F(JamRead, NavigationSkipsDeletedAndMissing) {
  std::vector<Message> messages;
  for (uint32_t n = 1; n <= 6; ++n) messages.push_back(Simple(n, "All", "text " + std::to_string(n) + "\r"));
  messages[1].Deleted = true;                       // index {-1, -1}
  messages[3].ToCrc = 0xFFFFFFFF;                   // deleted header, CRC cleared
  messages[3].Attribute = 0x80000000;
  messages[5].Deleted = true;                       // the last one
  Open(messages);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 3, 5}));
  // The highest number still counts deleted message 6, while the highest active number goes back
  // to 5, the last one that can be read.
  EXPECT_EQ(Base.GetHighestNumber(), 6);
  EXPECT_EQ(Base.GetHighestActiveNumber(), 5);

  std::vector<int32_t> backwards;
  // The walk starts one past the last number, so the first step back meets deleted message 6 and
  // must go on to 5.
  for (Base.SeekFrom(7), Base.SeekPrevious(); Base.Found(); Base.SeekPrevious()) {
    Base.ReadHeader();
    backwards.push_back(Base.GetMessageNumber());
  }
  EXPECT_EQ(backwards, (std::vector<int32_t>{5, 3, 1}));

  // Seeking to a deleted number lands on the next one that exists, here 3.
  Base.SeekFrom(2);
  Base.ReadHeader();
  EXPECT_EQ(Base.GetMessageNumber(), 3);
  // A position far beyond the index must not break the step back, which still ends on the last
  // readable message.
  Base.SetPosition(1000);
  Base.SeekPrevious();
  Base.ReadHeader();
  EXPECT_EQ(Base.GetMessageNumber(), 5);
}

// With index record 0 standing for message 50, a number must be turned into a record by
// subtracting 50. Seeking from 1, below the first number, lands on 50.
TEST_F(JamRead, NumbersStartAtBaseMsgNum) {
  Open({Simple(50, "All", "a\r"), Simple(51, "All", "b\r")}, 50);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{50, 51}));
  EXPECT_EQ(Base.GetHighestNumber(), 51);
  Base.SeekFrom(1);
  Base.ReadHeader();
  EXPECT_EQ(Base.GetMessageNumber(), 50);
}

// With no index records, the seek and the search must both report nothing found, and both highest
// numbers are 0.
TEST_F(JamRead, EmptyBase) {
  Open({});
  Base.SeekFrom(1);
  EXPECT_FALSE(Base.Found());
  EXPECT_EQ(Base.GetHighestNumber(), 0);
  EXPECT_EQ(Base.GetHighestActiveNumber(), 0);
  Base.FindToUserFirst("Joe", "");
  EXPECT_FALSE(Base.ToUserFound());
}

// The CRC only preselects candidates; the name in the header decides. Message 1 matches despite
// its case, as does 3, and 5 matches through the second name. Message 2 has the right CRC but the
// wrong name, and 4 is passed over because its received bit is set.
TEST_F(JamRead, ToUserSearch) {
  std::vector<Message> messages = {
      Simple(1, "Joe User", "1\r"),
      Simple(2, "Someone", "2\r"),
      Simple(3, "JOE USER", "3\r"),
      Simple(4, "Joe User", "4\r", 0x08),  // received already
      Simple(5, "Jo", "5\r"),              // the handle
      Simple(6, "", "6\r"),                // nobody (empty name)
  };
  messages[1].ToCrc = LowerNameCrc("Joe User");  // CRC collision: the name decides
  Open(messages);
  std::vector<int32_t> found;
  for (Base.FindToUserFirst("joe user", "Jo"); Base.ToUserFound(); Base.FindToUserNext()) {
    found.push_back(Base.GetMessageNumber());
  }
  EXPECT_EQ(found, (std::vector<int32_t>{1, 3, 5}));

  found.clear();
  // No message carries this name, so ToUserFound must be false right after the first call and the
  // loop body must not run.
  for (Base.FindToUserFirst("Nobody", ""); Base.ToUserFound(); Base.FindToUserNext()) {
    found.push_back(Base.GetMessageNumber());
  }
  EXPECT_EQ(found, std::vector<int32_t>{});
}

// Twelve subfields of 300 characters take 12 * 308 = 3696 bytes with their headers, which stays
// below the 4000 kept per message, so only the kludge buffer limits the result. Each line takes 1
// + 240 + 1 = 242 characters: eight lines fill 1936 and the ninth gets the remaining 65. The body
// then follows directly, without a carriage return between them.
TEST_F(JamRead, KludgeBufferKeepsAtMost2001Characters) {
  Message m;
  m.Number = 1;
  for (int i = 0; i < 12; ++i) m.Subfields += Subfield(2000, std::string(300, char('a' + i)));
  m.Text = "body\r";
  Open({m});
  Base.SeekFrom(1);
  Base.ReadHeader();
  std::string text = AllText(Base);
  ASSERT_EQ(text.size(), 2001u + 5u);
  // Each kludge text is cut to 240 characters.
  EXPECT_EQ(text.substr(0, 242), "\x01" + std::string(240, 'a') + "\r");
  EXPECT_EQ(text.substr(2001), "body\r");
}

// The limit counts the subfield's text alone. The 0x01 character, the keyword and the closing
// carriage return come on top of the 240.
TEST_F(JamRead, KludgeTextsCutTo240AfterTheirKeyword) {
  Message m;
  m.Number = 1;
  m.Subfields = Subfield(2001, std::string(300, 's')) + Subfield(4, std::string(250, 'm'));
  Open({m});
  Base.SeekFrom(1);
  Base.ReadHeader();
  EXPECT_EQ(AllText(Base), "\x01SEEN-BY: " + std::string(240, 's') + "\r\x01MSGID: " + std::string(240, 'm') + "\r");
}

// ReadLine's word wrap, one row per text and limit.
TEST_F(JamRead, ReadLineWrapsWords) {
  struct Case {
    std::string Text;
    int32_t MaxLen;
    std::vector<std::string> Want;
  };
  // A wrapped line keeps the space it breaks at, and that space counts towards the limit: "one two
  // " is exactly eight characters, so "three" starts the next line. The carriage return itself is
  // neither counted nor returned.
  const Case cases[] = {
      {"short\rline\r", 79, {"short", "line"}},
      {"one two three\r", 8, {"one two ", "three"}},
      {"one two  three\r", 8, {"one two ", "three"}},  // one space dropped after the wrap
      {"abcdefghij\r", 4, {"abcd", "efgh", "ij"}},  // hard break loses nothing
      {"a\r\nb\x8D" "c\n\r", 10, {"a", "bc"}},       // LF and soft CR dropped
      {"no end", 79, {"no end"}},
      {"word word\r", 5, {"word ", "word"}},
      {"abcd\r\nefgh\r", 4, {"abcd", "efgh"}},   // a line of exactly the limit keeps its end
      {"ab d\refgh\r", 4, {"ab d", "efgh"}},     // ... and is not wrapped at its space
      {"abcd\x8D\n", 4, {"abcd"}},               // dropped characters before the end
      {"", 10, {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Message m;
    m.Number = 1;
    m.Text = c.Text;
    WriteBase(dir, "b", BuildBase({m}));
    tJamMessageBase base;
    base.SetBasePath(dir.File("b"));
    ASSERT_EQ(base.OpenBase(), 0);
    base.SeekFrom(1);
    base.ReadHeader();
    base.StartText();
    // The loop below stops at 20 lines, so a reader that never reports the end of the text fails
    // the comparison instead of hanging the test.
    std::vector<std::string> lines;
    while (!base.TextEnded() && lines.size() < 20) lines.push_back(base.ReadLine(c.MaxLen));
    EXPECT_EQ(lines, c.Want) << "text \"" << c.Text << "\" limit " << c.MaxLen;
  }
}

TEST_F(JamRead, FastLineReaderAgreesWithTheSharedOne) {
  // JAM reads lines over its text window directly; the shared reader goes
  // through the virtual character calls. Both must give the same lines,
  // wrap flags and ends on any text, across window edges too.
  std::srand(20261222);
  // The space appears three times to make word wraps frequent. The rest mixes line ends, dropped
  // characters, a zero byte, the kludge mark and a character above 127. The elements are single
  // bytes, so sizeof gives their number.
  const char alphabet[] = {'a', 'b', 'c', ' ', ' ', ' ', '\r', '\n', char(0x8D), '\0', char(1), 'x', '.', char(0xE9)};
  for (int round = 0; round < 60; ++round) {
    std::string text;
    // The first 40 rounds stay below 600 characters. The last 20 may reach 19999, well past the
    // 4001-character text buffer.
    const size_t length = size_t(std::rand() % (round < 40 ? 600 : 20000));
    for (size_t i = 0; i < length; ++i) text += alphabet[size_t(std::rand()) % sizeof alphabet];
    const int32_t maxLen = round % 7 == 0 ? 255 : 1 + std::rand() % 90;
    TempDir dir;
    Message m;
    m.Number = 1;
    m.Text = text;
    // Odd rounds add at most twelve subfields with values of up to 259 characters, so both the
    // 240-character cut and the full kludge buffer can occur.
    if (round % 2 == 1) {
      // Kludge lines before the text, up to the kludge buffer's cut.
      for (int k = 0; k < 1 + std::rand() % 12; ++k) {
        std::string value;
        for (int i = std::rand() % 260; i > 0; --i) value += alphabet[size_t(std::rand()) % sizeof alphabet];
        m.Subfields += Subfield(k % 2 == 0 ? 4 : 2000, value);
      }
    }
    WriteBase(dir, "b", BuildBase({m}));
    tJamMessageBase base;
    base.SetBasePath(dir.File("b"));
    ASSERT_EQ(base.OpenBase(), 0);
    base.SeekFrom(1);
    base.ReadHeader();
    std::vector<std::pair<std::string, bool>> fast, shared, into;
    base.StartText();
    // The cap lies above the longest possible text, 19999 characters of body plus 2001 of kludges,
    // so it only stops a reader that no longer advances.
    while (!base.TextEnded() && fast.size() < 30000) {
      std::string line = base.ReadLine(maxLen);
      fast.emplace_back(line, base.LastLineWrapped());
    }
    base.StartText();
    while (!base.TextEnded() && shared.size() < 30000) {
      // The qualified name bypasses virtual dispatch and runs the base class's own reader on the
      // same object.
      std::string line = base.tMessageBase::ReadLine(maxLen);
      shared.emplace_back(line, base.LastLineWrapped());
    }
    base.StartText();
    // ReadLineOnto must append and leave earlier content alone. The starting size is taken before
    // each call so that substr yields just the new line.
    const std::string before = "what the text held before";
    std::string gathered = before;
    while (!base.TextEnded() && into.size() < 30000) {
      const size_t start = gathered.size();
      base.ReadLineOnto(gathered, maxLen);
      into.emplace_back(gathered.substr(start), base.LastLineWrapped());
    }
    ASSERT_EQ(gathered.substr(0, before.size()), before);
    ASSERT_EQ(fast, shared) << "round " << round << ", limit " << maxLen << ", " << length << " characters";
    ASSERT_EQ(into, shared) << "round " << round << ": lines appended to one text";
  }
}

TEST_F(JamRead, AReadBatchSeesOwnWritesAndOthersAfterItsEnd) {
  std::vector<Message> messages;
  for (uint32_t n = 1; n <= 60; ++n) messages.push_back(Simple(n, "Joe", "text " + std::to_string(n) + "\r"));
  Open(messages);
  // The header is read before deleting because DeleteMessage acts on the message whose header is
  // in the buffer.
  auto remove = [](tJamMessageBase& base, int32_t number) {
    base.SeekFrom(number);
    ASSERT_TRUE(base.Found());
    base.ReadHeader();
    base.DeleteMessage();
  };
  // Returns the number actually reached, so a deleted message shows up as its successor: asking
  // for 30 gives 31 once 30 is gone.
  auto landsOn = [this](int32_t number) {
    Base.SeekFrom(number);
    Base.ReadHeader();
    return Base.GetMessageNumber();
  };
  std::vector<int32_t> all(60);
  for (int32_t n = 0; n < 60; ++n) all[size_t(n)] = n + 1;

  // Reading the group keeps the headers around 30 and 59 by the block.
  Base.BeginReadBatch();
  ASSERT_EQ(Numbers(), all);
  // Its own writes are seen at once, within the batch: a flag changed in
  // the header alone, and a deletion.
  ASSERT_EQ(landsOn(30), 30);
  // SetPrivate changes only the header in memory; RewriteHeader stores it.
  Base.SetPrivate(true);
  Base.RewriteHeader();
  ASSERT_EQ(Base.LastError, 0);
  // Visiting 29 first replaces the header in memory, so the private flag checked afterwards must
  // come from reading 30 again.
  EXPECT_EQ(landsOn(29), 29);
  EXPECT_EQ(landsOn(30), 30);
  EXPECT_TRUE(Base.IsPrivate());
  remove(Base, 30);
  EXPECT_EQ(landsOn(30), 31);
  ASSERT_EQ(Numbers().size(), 59u);
  Base.EndReadBatch();

  // A second object on the same files plays the other program. Its deletion has to be noticed by
  // Base, which did not make the change itself.
  tJamMessageBase other;
  other.SetBasePath(Dir.File("base"));
  ASSERT_EQ(other.OpenBase(), 0);
  remove(other, 59);  // another program's: seen from the next batch on
  EXPECT_EQ(landsOn(59), 60) << "outside a batch";
  Base.BeginReadBatch();
  EXPECT_EQ(landsOn(59), 60);
  EXPECT_EQ(Base.GetSubject(), "Subject 60");
  // Of the 60 messages, 30 and 59 are gone by now.
  EXPECT_EQ(Numbers().size(), 58u);
  Base.EndReadBatch();
}

TEST_F(JamRead, WrappedLineFlagAndLeadingSpace) {
  Message m;
  m.Number = 1;
  m.Text = "abcd efgh\rxy\r";
  Open({m});
  Base.SeekFrom(1);
  Base.ReadHeader();
  Base.StartText();
  // The character after "abcd" is a space and not a carriage return, so the line counts as
  // wrapped. If that space were kept, the next line would be " efg".
  EXPECT_EQ(Base.ReadLine(4), "abcd");
  EXPECT_TRUE(Base.LastLineWrapped());
  EXPECT_EQ(Base.ReadLine(4), "efgh");  // the space after a wrap is dropped once
  EXPECT_FALSE(Base.LastLineWrapped());  // its carriage return came right after it
  // The carriage return after "efgh" was already taken with that line; otherwise an empty line
  // would come back here.
  EXPECT_EQ(Base.ReadLine(4), "xy");
  EXPECT_TRUE(Base.TextEnded());
}

TEST_F(JamRead, ReadTextLineSkipsKludges) {
  Message m;
  m.Number = 1;
  m.Subfields = Subfield(7, "pid") + Subfield(4, "1:2/3 abc");
  m.Text = "\x01TZUTC: 0100\rbody\r\x01Via x\r";
  Open({m});
  Base.SeekFrom(1);
  Base.ReadHeader();
  Base.StartText();
  // Three kludge lines are passed over: the two rebuilt from subfields and the TZUTC line stored
  // in the body itself.
  EXPECT_EQ(Base.ReadTextLine(79), "body");
  EXPECT_EQ(Base.ReadTextLine(79), "\x01Via x");  // the text ended on a kludge line
  EXPECT_TRUE(Base.TextEnded());

  // Only kludge lines: the last one comes back once the text has ended.
  TempDir dir;
  Message k;
  k.Number = 1;
  k.Subfields = Subfield(7, "pid") + Subfield(2000, "LAST");
  WriteBase(dir, "k", BuildBase({k}));
  tJamMessageBase only;
  only.SetBasePath(dir.File("k"));
  ASSERT_EQ(only.OpenBase(), 0);
  only.SeekFrom(1);
  only.ReadHeader();
  only.StartText();
  EXPECT_EQ(only.ReadTextLine(79), "\x01LAST");
  EXPECT_TRUE(only.TextEnded());
}

TEST_F(JamRead, TextPositionsCanBeSetBack) {
  Message m;
  m.Number = 1;
  m.Subfields = Subfield(7, "p");
  m.Text = "abc\r";
  Open({Simple(1, "x", "zz\r"), m});
  Base.SeekFrom(2);
  Base.ReadHeader();
  Base.StartText();
  int32_t start = Base.GetTextPosition();
  EXPECT_LT(start, 0);  // inside the rebuilt kludge lines
  std::string first;
  while (!Base.TextEnded()) first += Base.NextTextChar();
  // The position is set back after the text has ended, so this must also clear the ended state.
  // The second pass has to rebuild the 8 kludge characters as well as the 4 of the body.
  Base.SetTextPosition(start);
  std::string again;
  while (!Base.TextEnded()) again += Base.NextTextChar();
  EXPECT_EQ(first, "\x01PID: p\rabc\r");
  EXPECT_EQ(again, first);
}

}  // namespace
