// Damaged JAM bases: truncated files, pointers past the end, absurd lengths,
// wrong signatures. Reading must not crash, hang or touch memory outside its
// buffers (the sanitizer build checks the last), must report an error or skip
// the message, and must leave every file exactly as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/DamagedReading.h"
#include "msgbase/jam/JamMessageBase.h"
#include "tests/support/JamTestFixture.h"
#include "runtime/NameCase.h"
#include "tests/support/TempDir.h"

using namespace jamfixture;

namespace {

Files Healthy() {
  std::vector<Message> messages;
  for (uint32_t n = 1; n <= 3; ++n) {
    Message m;
    m.Number = n;
    m.Subfields = Subfield(2, "From " + std::to_string(n)) + Subfield(3, "All") + Subfield(6, "Subj");
    m.Text = "Text of message " + std::to_string(n) + "\r";
    m.ToCrc = LowerNameCrc("All");
    messages.push_back(m);
  }
  return BuildBase(messages);
}

// Offset of message n's header (1-based) in the healthy base.
uint32_t HeaderOffset(const Files& f, int n) { return Get32(f.Jdx, size_t(n - 1) * 8 + 4); }

using damaged::Outcome;

Outcome ReadEverything(const std::string& path) { return damaged::ReadEverything<tJamMessageBase>(path); }

TEST(JamDamaged, TableOfDamagedBases) {
  const std::string text1 = "Text of message 1|";
  struct Case {
    const char* Name;
    std::function<void(Files&)> Damage;
    bool OpenFails;
    std::vector<int32_t> WantNumbers;
    std::vector<int32_t> WantErrors;
  };
  const std::vector<Case> cases = {
      {"healthy", [](Files&) {}, false, {1, 2, 3}, {0, 0, 0}},
      {"base header cut short", [](Files& f) { f.Jhr.resize(10); }, true, {}, {}},
      {"empty .jhr", [](Files& f) { f.Jhr.clear(); }, true, {}, {}},
      {"wrong base signature", [](Files& f) { f.Jhr[0] = 'X'; }, true, {}, {}},
      {"last header cut short", [](Files& f) { f.Jhr.resize(HeaderOffset(f, 3) + 40); }, false, {1, 2}, {0, 0}},
      {"subfields of last header cut", [](Files& f) { f.Jhr.resize(HeaderOffset(f, 3) + 80); }, false,
       {1, 2, 3}, {0, 0, 0}},
      {"index points past .jhr", [](Files& f) { Put32(f.Jdx, 12, 0x7FFFFFF0); }, false, {1, 3}, {0, 0}},
      {"index points into a header", [](Files& f) { Put32(f.Jdx, 12, HeaderOffset(f, 2) + 3); }, false,
       {1, 0, 3}, {0, kErrJamDamaged, 0}},
      {"index offset negative", [](Files& f) { Put32(f.Jdx, 12, 0xFFFFFFF0); }, false, {1, 3}, {0, 0}},
      {"wrong message signature", [](Files& f) { f.Jhr[HeaderOffset(f, 2)] = 'X'; }, false, {1, 0, 3},
       {0, kErrJamDamaged, 0}},
      {"absurd SubfieldLen", [](Files& f) { Put32(f.Jhr, HeaderOffset(f, 2) + 8, 0xFFFFFFFF); }, false,
       {1, 2, 3}, {0, 0, 0}},
      {"absurd DatLen", [](Files& f) { Put32(f.Jhr, HeaderOffset(f, 2) + 76 + 4, 0xFFFFFFF0); }, false,
       {1, 2, 3}, {0, 0, 0}},
      {"absurd TxtLen", [](Files& f) { Put32(f.Jhr, HeaderOffset(f, 1) + 64, 0xFFFFFFFF); }, false,
       {1, 2, 3}, {0, 0, 0}},
      {"TxtOffset past .jdt", [](Files& f) { Put32(f.Jhr, HeaderOffset(f, 2) + 60, 0xFFFFFF00); }, false,
       {1, 2, 3}, {0, 0, 0}},
      {"text cut short", [](Files& f) { f.Jdt.resize(f.Jdt.size() - 5); }, false, {1, 2, 3}, {0, 0, 0}},
      {"torn index record", [](Files& f) { f.Jdx.resize(20); }, false, {1, 2}, {0, 0}},
      {"empty index", [](Files& f) { f.Jdx.clear(); }, false, {}, {}},
      {"huge BaseMsgNum", [](Files& f) { Put32(f.Jhr, 20, 0xFFFFFFF0); }, true, {}, {}},
      // Index record k is message k; the header numbers are what they are.
      {"BaseMsgNum 0", [](Files& f) { Put32(f.Jhr, 20, 0); }, false, {2, 3}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Files f = Healthy();
    c.Damage(f);
    WriteBase(dir, "b", f);
    Outcome out = ReadEverything(dir.File("b"));
    EXPECT_EQ(out.OpenResult != 0, c.OpenFails) << "open gave " << out.OpenResult;
    EXPECT_EQ(out.Numbers, c.WantNumbers);
    EXPECT_EQ(out.Errors, c.WantErrors);
    const std::string name = c.Name;
    if (!out.Texts.empty() && name != "absurd TxtLen" && name != "BaseMsgNum 0") {
      EXPECT_EQ(out.Texts.front(), text1);
    }
    // Nothing was written.
    EXPECT_EQ(dir.Read("b.jhr"), f.Jhr);
    EXPECT_EQ(dir.Read("b.jdt"), f.Jdt);
    EXPECT_EQ(dir.Read("b.jdx"), f.Jdx);
    EXPECT_EQ(dir.Read("b.jlr"), f.Jlr);
  }
}

TEST(JamDamaged, AbsurdLengthsStayInsideTheFiles) {
  TempDir dir;
  Files f = Healthy();
  Put32(f.Jhr, HeaderOffset(f, 1) + 64, 0xFFFFFFFF);  // TxtLen of message 1
  WriteBase(dir, "b", f);
  Outcome out = ReadEverything(dir.File("b"));
  ASSERT_EQ(out.Texts.size(), 3u);
  // Message 1's text runs to the end of .jdt and no further.
  std::string all = out.Texts[0];
  EXPECT_EQ(all, "Text of message 1|Text of message 2|Text of message 3|");
}

TEST(JamDamaged, MissingCompanionFilesFailTheOpen) {
  for (const char* ext : {".jdt", ".jdx"}) {
    TempDir dir;
    WriteBase(dir, "b", Healthy());
    std::remove(dir.File(std::string("b") + ext).c_str());
    tJamMessageBase base;
    base.SetBasePath(dir.File("b"));
    EXPECT_NE(base.OpenBase(), 0) << ext;
  }
  TempDir dir;
  tJamMessageBase base;
  base.SetBasePath(dir.File("none"));
  EXPECT_EQ(base.OpenBase(), 1);
  EXPECT_FALSE(base.BaseExists());
}

TEST(JamDamaged, NoWriteOverADamagedHeader) {
  TempDir dir;
  Files f = Healthy();
  Put32(f.Jdx, 12, HeaderOffset(f, 2) + 3);  // message 2's index points into its header
  WriteBase(dir, "b", f);
  tJamMessageBase base;
  base.SetBasePath(dir.File("b"));
  ASSERT_EQ(base.OpenBase(), 0);
  base.SeekFrom(2);
  base.ReadHeader();
  EXPECT_EQ(base.LastError, kErrJamDamaged);
  base.SetSent(true);
  base.RewriteHeader();
  EXPECT_NE(base.LastError, 0);
  base.DeleteMessage();
  base.CloseBase();
  EXPECT_EQ(dir.Read("b.jhr"), f.Jhr);
  EXPECT_EQ(dir.Read("b.jdx"), f.Jdx);
}

TEST(JamDamaged, ReaderCountsWhatAKilledWriterLeftUncounted) {
  // A writer killed between its index record and the base header leaves
  // ActiveMsgs one short; a reader counts the live messages itself and
  // writes nothing.
  TempDir dir;
  Files f = Healthy();
  Put32(f.Jhr, 12, 2);
  WriteBase(dir, "b", f);
  tJamMessageBase base;
  base.SetBasePath(dir.File("b"));
  ASSERT_EQ(base.OpenBase(), 0);
  EXPECT_EQ(base.GetActiveCount(), 3);
  EXPECT_EQ(base.GetActiveCount(), 3) << "counted once, asked twice";
  base.CloseBase();
  EXPECT_EQ(dir.Read("b.jhr"), f.Jhr);
  // A deletion marked in the header alone counts too.
  Files g = Healthy();
  Put32(g.Jhr, HeaderOffset(g, 2) + 52, Get32(g.Jhr, HeaderOffset(g, 2) + 52) | 0x80000000u);
  Put32(g.Jhr, 12, 2);
  TempDir other;
  WriteBase(other, "b", g);
  tJamMessageBase second;
  second.SetBasePath(other.File("b"));
  ASSERT_EQ(second.OpenBase(), 0);
  EXPECT_EQ(second.GetActiveCount(), 2);
}

TEST(JamDamaged, WriteAfterReadingAnOversizedHeaderKeepsToTheBuffer) {
  TempDir dir;
  std::vector<Message> messages(1);
  messages[0].Number = 1;
  messages[0].Subfields = Subfield(2, "From 1") + Subfield(2000, std::string(4500, 'k')) + Subfield(6, "Subj");
  messages[0].Text = "Text\r";
  messages[0].ToCrc = LowerNameCrc("All");
  Files f = BuildBase(messages);
  WriteBase(dir, "b", f);
  tJamMessageBase base;
  base.SetBasePath(dir.File("b"));
  ASSERT_EQ(base.OpenBase(), 0);
  base.SeekFrom(1);
  base.ReadHeader();
  ASSERT_EQ(base.WriteMessage(), 0);
  base.CloseBase();
  const std::string jhr = dir.Read("b.jhr");
  const uint32_t at = uint32_t(f.Jhr.size());  // the new header follows the old one
  ASSERT_GE(jhr.size(), at + 76);
  const uint32_t subfieldLen = Get32(jhr, at + 8);
  EXPECT_LT(subfieldLen, uint32_t(kJamMaxSubfields)) << "only subfields from inside the buffer";
  EXPECT_EQ(jhr.size(), at + 76 + subfieldLen);
  // Every subfield written is whole.
  uint32_t p = 0;
  while (p + 8 <= subfieldLen) p += 8 + Get32(jhr, at + 76 + p + 4);
  EXPECT_EQ(p, subfieldLen);
}

TEST(JamDamaged, WriteRefusedOnADamagedBaseHeader) {
  TempDir dir;
  Files f = Healthy();
  WriteBase(dir, "b", f);
  tJamMessageBase base;
  base.SetBasePath(dir.File("b"));
  ASSERT_EQ(base.OpenBase(), 0);
  // Another program damages the base header while it is open.
  std::string jhr = f.Jhr;
  jhr[1] = 'X';
  dir.Write("b.jhr", jhr);
  base.NewMessage();
  base.AddLine("x");
  EXPECT_EQ(base.WriteMessage(), kErrBaseLocked);
  EXPECT_EQ(dir.Read("b.jhr"), jhr);
  EXPECT_EQ(dir.Read("b.jdt"), f.Jdt);
}

// A writer checks under the lock that the files agree before it appends:
// appending to a base whose index or header file lost messages would
// overwrite or renumber stored ones. The write is refused and nothing changes.
TEST(JamDamaged, WriteRefusedWhenTheFilesDisagree) {
  struct Case {
    const char* what;
    std::function<void(Files&)> damage;
  } cases[] = {
      {"index shorter than the count", [](Files& f) { f.Jdx.resize(16); }},
      {"index lost two records", [](Files& f) {
         f.Jdx.resize(8);
         Put32(f.Jhr, 12, 1);
       }},
      {"header file cut inside the last message", [](Files& f) { f.Jhr.resize(HeaderOffset(f, 3) + 76 + 4); }},
      {"header file cut before the last header", [](Files& f) { f.Jhr.resize(HeaderOffset(f, 3) + 10); }},
      {"text file cut inside the last message", [](Files& f) { f.Jdt.resize(f.Jdt.size() - 3); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Files f = Healthy();
    c.damage(f);
    WriteBase(dir, "b", f);
    tJamMessageBase base;
    base.SetBasePath(dir.File("b"));
    ASSERT_EQ(base.OpenBase(), 0) << c.what;
    base.NewMessage();
    base.SetToName("All");
    base.AddLine("new text");
    EXPECT_EQ(base.WriteMessage(), kErrJamDamaged) << c.what;
    base.CloseBase();
    EXPECT_EQ(dir.Read("b.jhr"), f.Jhr) << c.what;
    EXPECT_EQ(dir.Read("b.jdt"), f.Jdt) << c.what;
    EXPECT_EQ(dir.Read("b.jdx"), f.Jdx) << c.what;
  }
}

// What killed writers leave is no damage: a header without its index record
// (killed before the index), even several of them.
TEST(JamDamaged, HeadersOfCutWritesDoNotStopWriting) {
  for (int orphans : {1, 3}) {
    TempDir dir;
    Files f = Healthy();
    for (int i = 0; i < orphans; ++i) {
      Message m;
      m.Number = 4;
      m.Text = "lost\r";
      f.Jhr += FixedHeader(m, uint32_t(f.Jdt.size()), uint32_t(m.Text.size()));
      f.Jdt += m.Text;
    }
    WriteBase(dir, "b", f);
    tJamMessageBase base;
    base.SetBasePath(dir.File("b"));
    ASSERT_EQ(base.OpenBase(), 0);
    base.NewMessage();
    base.AddLine("new text");
    ASSERT_EQ(base.WriteMessage(), 0) << orphans << " orphans";
    EXPECT_EQ(base.GetMessageNumber(), 4);
    EXPECT_EQ(base.GetHighestNumber(), 4);
  }
}

// A writer killed between its index record and the base header leaves the
// count one short; the next writer mends it under the lock. Deletions that
// other programs mark only in the header are counted as such.
TEST(JamDamaged, ShortCountIsMendedByTheNextWriter) {
  struct Case {
    const char* what;
    uint32_t stored;
    bool secondDeletedInHeader;
    uint32_t want;  // after one more message
  } cases[] = {
      {"one short", 2, false, 4},
      {"right", 3, false, 4},
      {"right, with a deletion in the header", 2, true, 3},
      {"one short, with a deletion in the header", 1, true, 3},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Files f = Healthy();
    Put32(f.Jhr, 12, c.stored);
    if (c.secondDeletedInHeader) Put32(f.Jhr, HeaderOffset(f, 2) + 52, 0x80000000);
    WriteBase(dir, "b", f);
    tJamMessageBase base;
    base.SetBasePath(dir.File("b"));
    ASSERT_EQ(base.OpenBase(), 0) << c.what;
    base.NewMessage();
    base.AddLine("new text");
    ASSERT_EQ(base.WriteMessage(), 0) << c.what;
    base.CloseBase();
    EXPECT_EQ(Get32(dir.Read("b.jhr"), 12), c.want) << c.what;
  }
}

}  // namespace
