// Damaged Squish bases: truncated files, offsets past the end or into the
// middle of frames, absurd lengths, torn index rewrites, looping chains.
// Reading must not crash, hang or leave its buffers (the sanitizer build
// checks the last), must report the damage or skip the entry, and must leave
// every file as it was; writing must never put a message over another.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/DamagedReading.h"
#include "msgbase/squish/SquishMessageBase.h"
#include "tests/support/SquishTestFixture.h"
#include "tests/support/TempDir.h"

using namespace squishfixture;

namespace {

// Every case damages its own fresh copy of this base of three messages. The "\r" that ends each
// text comes back as "|" in the texts the tests compare.
Files Healthy() {
  std::vector<Message> messages;
  for (int n = 1; n <= 3; ++n) {
    Message m;
    m.From = "From " + std::to_string(n);
    m.Text = "Text of message " + std::to_string(n) + "\r";
    messages.push_back(m);
  }
  return BuildBase(messages);
}

// An index entry takes 12 bytes and starts with the frame offset; n counts from 1. Message 2
// therefore has its offset at byte 12 of .sqi, which is the place most index rows of the table
// below overwrite.
uint32_t FrameOffset(const Files& f, int n) { return Get32(f.Sqi, size_t(n - 1) * 12); }

damaged::Outcome ReadEverything(const std::string& path) { return damaged::ReadEverything<tSquishMessageBase>(path); }

constexpr int32_t D = kErrSquishDamaged;

// Each row damages the healthy base in one way, reads all of it and compares what was reached.
// Frame fields are addressed relative to FrameOffset: FrameLength at 12, MsgLength at 16,
// ControlLength at 20, and the message header from 28 on.
TEST(SquishDamaged, TableOfDamagedBases) {
  struct Case {
    const char* Name;
    std::function<void(Files&)> Damage;
    bool OpenFails;
    // Numbers and errors run in parallel, one pair for each message reached. A bad entry is either
    // listed with its error or left out: an offset past .sqd gives {1, 2, 3} with {0, D, 0}, while
    // an offset of 0 gives {1, 3} with {0, 0}.
    std::vector<int32_t> WantNumbers;
    std::vector<int32_t> WantErrors;
  };
  const std::vector<Case> cases = {
      {"healthy", [](Files&) {}, false, {1, 2, 3}, {0, 0, 0}},
      {"header length 1024", [](Files& f) { Put16(f.Sqd, 0, 1024); }, true, {}, {}},
      {"header length 10", [](Files& f) { Put16(f.Sqd, 0, 10); }, true, {}, {}},
      {"header cut short", [](Files& f) { f.Sqd.resize(100); }, true, {}, {}},
      {"empty .sqd", [](Files& f) { f.Sqd.clear(); }, true, {}, {}},
      {"frame header size 1000", [](Files& f) { Put16(f.Sqd, 130, 1000); }, true, {}, {}},
      {"index points past .sqd", [](Files& f) { Put32(f.Sqi, 12, 0x7FFFFFF0); }, false, {1, 2, 3}, {0, D, 0}},
      {"index points into a frame", [](Files& f) { Put32(f.Sqi, 12, FrameOffset(f, 2) + 3); }, false, {1, 2, 3},
       {0, D, 0}},
      {"index points into the base header", [](Files& f) { Put32(f.Sqi, 12, 8); }, false, {1, 2, 3}, {0, D, 0}},
      {"index offset 0", [](Files& f) { Put32(f.Sqi, 12, 0); }, false, {1, 3}, {0, 0}},
      {"frame marked free", [](Files& f) { Put16(f.Sqd, FrameOffset(f, 2) + 24, 1); }, false, {1, 2, 3}, {0, D, 0}},
      {"frame of another message", [](Files& f) { Put32(f.Sqd, FrameOffset(f, 2) + 28 + 214, 9); }, false,
       {1, 2, 3}, {0, D, 0}},
      {"absurd MsgLength", [](Files& f) { Put32(f.Sqd, FrameOffset(f, 1) + 16, 0xFFFFFFFF); }, false, {1, 2, 3},
       {0, 0, 0}},
      {"absurd FrameLength and MsgLength",
       [](Files& f) {
         // With both lengths absurd, neither can serve to correct the other, unlike the row above
         // where FrameLength is still right. Message 1 must be read without error all the same,
         // and its text is compared below.
         Put32(f.Sqd, FrameOffset(f, 1) + 12, 0xFFFFFFFF);
         Put32(f.Sqd, FrameOffset(f, 1) + 16, 0xFFFFFFFF);
       },
       false, {1, 2, 3}, {0, 0, 0}},
      {"absurd ControlLength", [](Files& f) { Put32(f.Sqd, FrameOffset(f, 2) + 20, 0xFFFFFFF0); }, false,
       {1, 2, 3}, {0, 0, 0}},
      {"MsgLength below the header", [](Files& f) { Put32(f.Sqd, FrameOffset(f, 2) + 16, 3); }, false, {1, 2, 3},
       {0, 0, 0}},
      {"last text without its zero", [](Files& f) { f.Sqd.pop_back(); }, false, {1, 2, 3}, {0, 0, 0}},
      {"last frame cut short", [](Files& f) { f.Sqd.resize(FrameOffset(f, 3) + 40); }, false, {1, 2, 3}, {0, 0, D}},
      {"torn index entry", [](Files& f) { f.Sqi.resize(30); }, false, {1, 2}, {0, 0}},
      {"index entry twice (torn shift)", [](Files& f) { f.Sqi = f.Sqi.substr(0, 24) + f.Sqi.substr(12); }, false,
       {1, 2, 3}, {0, 0, 0}},
      {"index out of order", [](Files& f) { f.Sqi = f.Sqi.substr(12, 12) + f.Sqi.substr(0, 12) + f.Sqi.substr(24); },
       false, {2, 3}, {0, 0}},
      {"huge message number", [](Files& f) { Put32(f.Sqi, 28, 0xFFFFFFF0); }, false, {1, 2}, {0, 0}},
      {"empty index", [](Files& f) { f.Sqi.clear(); }, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Files f = Healthy();
    c.Damage(f);
    WriteBase(dir, "b", f);
    damaged::Outcome out = ReadEverything(dir.File("b"));
    EXPECT_EQ(out.OpenResult != 0, c.OpenFails) << "open gave " << out.OpenResult;
    EXPECT_EQ(out.Numbers, c.WantNumbers);
    EXPECT_EQ(out.Errors, c.WantErrors);
    // The text is compared only where message 1 was reached first and without error. Rows whose
    // open fails have no texts, and the row with the index out of order starts at message 2. The
    // test for empty has to come first, as front() needs an element.
    if (!out.Texts.empty() && out.Errors.front() == 0 && out.Numbers.front() == 1) {
      EXPECT_EQ(out.Texts.front(), "Text of message 1|");
    }
    // f holds the damaged bytes as they were written, so this shows that reading neither repaired
    // nor touched the files.
    EXPECT_EQ(dir.Read("b.sqd"), f.Sqd);
    EXPECT_EQ(dir.Read("b.sqi"), f.Sqi);
  }
}

TEST(SquishDamaged, MissingIndexFailsTheOpen) {
  TempDir dir;
  WriteBase(dir, "b", Healthy());
  // Only the index goes; .sqd stays intact. OpenBase opens .sqi before .sqd and gives up there
  // with its own error code.
  std::remove(dir.File("b.sqi").c_str());
  tSquishMessageBase base;
  base.SetBasePath(dir.File("b"));
  EXPECT_EQ(base.OpenBase(), kErrSquishNoIndex);
}

// Writing into a base whose header and free chain lie: nothing already
// stored may be overwritten, and the write must end.
TEST(SquishDamaged, WritesNeverLandOnStoredMessages) {
  // No expected results here: whatever the damage, the three old messages must survive and the
  // three new ones must follow them, so all rows share the checks below.
  struct Case {
    const char* Name;
    std::function<void(Files&)> Damage;
  };
  const std::vector<Case> cases = {
      {"EndFrame inside the first message", [](Files& f) { Put32(f.Sqd, 120, 256); }},
      {"EndFrame 0", [](Files& f) { Put32(f.Sqd, 120, 0); }},
      {"free chain points at a message",
       [](Files& f) {
         // Both ends of the free chain name the frame of message 1, which is in use. A writer that
         // believed the chain would put the new message over it.
         Put32(f.Sqd, 112, FrameOffset(f, 1));
         Put32(f.Sqd, 116, FrameOffset(f, 1));
       }},
      {"free frame loops to itself with an absurd length",
       [](Files& f) {
         // The frame is appended, so its offset is the old file size, and its two links name that
         // same offset. It claims 0x7FFFFF00 bytes where 300 follow its header. EndFrame is then
         // moved behind it, so that the frame lies within the used part of the file.
         uint32_t free = uint32_t(f.Sqd.size());
         f.Sqd += FrameHeader(free, free, 0x7FFFFF00, 0, 1) + std::string(300, '\0');
         Put32(f.Sqd, 112, free);
         Put32(f.Sqd, 116, free);
         Put32(f.Sqd, 120, uint32_t(f.Sqd.size()));
       }},
      {"HighMsg apart from NumMsg", [](Files& f) { Put32(f.Sqd, 8, 7); }},
      {"NumMsg and Uid behind the index",
       [](Files& f) {
         // The header now counts one message and gives 2 as the next number, though the index
         // lists three messages. The first new message must still become number 4.
         Put32(f.Sqd, 4, 1);
         Put32(f.Sqd, 20, 2);
       }},
      {"free frame is the last message frame's neighbour with a broken id",
       [](Files& f) {
         // One byte into the frame of message 3, so whatever is read there as a frame header is
         // shifted by a byte.
         Put32(f.Sqd, 112, FrameOffset(f, 3) + 1);
         Put32(f.Sqd, 116, FrameOffset(f, 3) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Files f = Healthy();
    c.Damage(f);
    WriteBase(dir, "b", f);
    tSquishMessageBase base;
    base.SetBasePath(dir.File("b"));
    base.LockWait = LockRetry{1, 0};
    // ReadBaseHeader judges the layout and the header lengths only, so these false offsets and
    // counts pass the open and first matter when writing.
    ASSERT_EQ(base.OpenBase(), 0);
    // The second and third write start from the header and chain the one before left behind, so a
    // bad state saved by the first would show here.
    for (int i = 0; i < 3; ++i) {
      base.NewMessage();
      base.SetToName("All");
      base.AddText("new " + std::to_string(i) + "\r");
      ASSERT_EQ(base.WriteMessage(), 0);
      EXPECT_EQ(base.GetMessageNumber(), 4 + i) << "numbers are never handed out twice";
    }
    base.CloseBase();
    damaged::Outcome out = ReadEverything(dir.File("b"));
    std::string sqd = dir.Read("b.sqd");
    // Three stored and three new messages make 6 for both counts, also in the row that began with
    // HighMsg 7; Uid is the next number to give out, 7.
    EXPECT_EQ(Get32(sqd, 4), 6u) << "NumMsg";
    EXPECT_EQ(Get32(sqd, 8), 6u) << "HighMsg, which Squish readers hold to NumMsg";
    EXPECT_NE(Get32(sqd, 120), 0u) << "EndFrame";
    EXPECT_EQ(Get32(sqd, 20), 7u) << "Uid";
    EXPECT_EQ(out.Numbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(out.Errors, (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    // Must stop the test on failure, since the loops below index six texts.
    ASSERT_EQ(out.Texts.size(), 6u);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(out.Texts[size_t(n - 1)], "Text of message " + std::to_string(n) + "|");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.Texts[size_t(3 + i)], "new " + std::to_string(i) + "|");
  }
}

// A free frame whose length was damaged to reach over the messages behind
// it is not reused.
TEST(SquishDamaged, FreeFrameReachingOverMessagesIsNotReused) {
  TempDir dir;
  WriteBase(dir, "b", Healthy());
  {
    // The inner scope ends the object, and its destructor releases the files, before they are read
    // and rewritten from outside.
    tSquishMessageBase base;
    base.SetBasePath(dir.File("b"));
    ASSERT_EQ(base.OpenBase(), 0);
    base.SeekFrom(2);
    base.ReadHeader();
    base.DeleteMessage();
  }
  Files f{dir.Read("b.sqd"), dir.Read("b.sqi"), ""};
  uint32_t freeFrame = Get32(f.Sqd, 112);
  // Without a free frame the offset would be 0, and the length written below would land in the
  // base header instead.
  ASSERT_NE(freeFrame, 0u);
  Put32(f.Sqd, freeFrame + 12, 100000);
  WriteBase(dir, "b", f);
  tSquishMessageBase base;
  base.SetBasePath(dir.File("b"));
  ASSERT_EQ(base.OpenBase(), 0);
  base.NewMessage();
  base.AddText("x\r");
  ASSERT_EQ(base.WriteMessage(), 0);
  base.CloseBase();
  damaged::Outcome out = ReadEverything(dir.File("b"));
  // The new message gets 4, not the freed number 2. Message 3 keeping its text shows that the
  // overlong free frame was not written to.
  EXPECT_EQ(out.Numbers, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(out.Texts, (std::vector<std::string>{"Text of message 1|", "Text of message 3|", "x|"}));
}

}  // namespace
