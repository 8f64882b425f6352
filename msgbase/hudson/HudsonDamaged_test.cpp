// Damaged Hudson bases: short or missing files, headers that are not their
// index record's message, block counts and starts past the end. Reading
// must not crash, hang or leave its buffers, must report the damage, and
// must leave every file as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "tests/support/DamagedReading.h"
#include "msgbase/hudson/HudsonMessageBase.h"
#include "tests/support/HudsonTestFixture.h"
#include "platform/ErrorCodes.h"
#include "tests/support/TempDir.h"

using namespace hudsonfixture;

namespace {

// Builds a whole base of three messages on board 7, damages its files in one place, writes them to
// a temporary directory and reads them back through tHudsonMessageBase. Healthy supplies the bytes
// and ReadEverything collects the open result with the numbers, errors and texts met, which the
// table test compares with what the damage should give. Two further tests take whole files away,
// to tell a set that may be completed from one that must be refused.
Files Healthy() {
  std::vector<Message> messages;
  for (int n = 1; n <= 3; ++n) {
    Message m;
    m.Hdr.Board = 7;
    m.Hdr.WhoFrom = "From " + std::to_string(n);
    m.Text = "Text of message " + std::to_string(n) + "\r";
    messages.push_back(m);
  }
  return BuildBase(messages);
}

// The board travels in the path: "007" before the directory selects board 7, the board Healthy
// gives its messages.
damaged::Outcome ReadEverything(const TempDir& dir) {
  return damaged::ReadEverything<tHudsonMessageBase>("007" + dir.Path());
}

TEST(HudsonDamaged, TableOfDamagedBases) {
  struct Case {
    const char* Name;
    std::function<void(Files&)> Damage;
    bool OpenFails;
    std::vector<int32_t> WantNumbers;
    std::vector<int32_t> WantErrors;
  };
  // Offsets follow from the record sizes: 3 bytes for an index record (number, then board), 187
  // for a header, 256 for a text block. An index cut to 7 bytes keeps two whole records, Idx[5] is
  // the board of the second, and 187 + 8 is the second header's StartBlock. With the numbers 5, 2,
  // 3 only 5 is visited, and its header still says 1, hence the damage error.
  const std::vector<Case> cases = {
      {"healthy", [](Files&) {}, false, {1, 2, 3}, {0, 0, 0}},
      {"empty msginfo.bbs", [](Files& f) { f.Info.clear(); }, true, {}, {}},
      {"msginfo.bbs cut short", [](Files& f) { f.Info.resize(100); }, true, {}, {}},
      {"torn index record", [](Files& f) { f.Idx.resize(7); }, false, {1, 2}, {0, 0}},
      {"header of another message", [](Files& f) { Put16(f.Hdr, 187, 9); }, false, {1, 2, 3},
       {0, kErrHudsonDamaged, 0}},
      {"header missing", [](Files& f) { f.Hdr.resize(2 * 187); }, false, {1, 2, 3}, {0, 0, kErrReadNothing}},
      {"absurd NumBlocks", [](Files& f) { Put16(f.Hdr, 10, 0xFFFF); }, false, {1, 2, 3},
       {kErrHudsonShortText, 0, 0}},
      {"StartBlock past msgtxt.bbs", [](Files& f) { Put16(f.Hdr, 187 + 8, 5000); }, false, {1, 2, 3},
       {0, kErrHudsonTextSeek, 0}},
      {"last block cut short", [](Files& f) { f.Txt.resize(2 * 256 + 10); }, false, {1, 2, 3}, {0, 0, kErrHudsonTextSeek}},
      {"block length 255 over a short text", [](Files& f) { f.Txt[256] = char(255); }, false, {1, 2, 3}, {0, 0, 0}},
      {"board outside 1..200", [](Files& f) { f.Idx[5] = char(250); }, false, {1, 3}, {0, 0}},
      {"deleted mark", [](Files& f) { Put16(f.Idx, 3, 0xFFFF); }, false, {1, 3}, {0, 0}},
      {"numbers out of order", [](Files& f) { Put16(f.Idx, 0, 5); }, false, {5}, {kErrHudsonDamaged}},
      {"empty index", [](Files& f) { f.Idx.clear(); }, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    Files f = Healthy();
    c.Damage(f);
    WriteBase(dir, f);
    damaged::Outcome out = ReadEverything(dir);
    EXPECT_EQ(out.OpenResult != 0, c.OpenFails) << "open gave " << out.OpenResult;
    EXPECT_EQ(out.Numbers, c.WantNumbers);
    EXPECT_EQ(out.Errors, c.WantErrors);
    // Message 1's text is compared only where it was read without error; its closing carriage
    // return shows as a bar.
    if (!out.Texts.empty() && out.Errors.front() == 0 && out.Numbers.front() == 1) {
      EXPECT_EQ(out.Texts.front(), "Text of message 1|");
    }
    // The comparison is with the damaged set. OpenBase leaves uneven files alone; RepairTail cuts
    // them, and only LockBase calls it.
    EXPECT_TRUE(ReadBase(dir) == f) << "nothing was written";
  }
}

TEST(HudsonDamaged, IncompleteFileSetIsNotOpenedNorCompleted) {
  TempDir dir;
  Files f = Healthy();
  WriteBase(dir, f);
  // Four files of five give FileSetState 2, and msgidx.bbs holds data, so CreationInterrupted says
  // no and OpenBase refuses.
  std::remove(dir.File("msgtxt.bbs").c_str());
  tHudsonMessageBase base;
  base.SetBasePath("007" + dir.Path());
  EXPECT_EQ(base.OpenBase(), kErrHudsonFileSet);
  EXPECT_NE(access(dir.File("msgtxt.bbs").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// What a CreateBase killed at each of its steps leaves: some of the four
// empty files, perhaps the temporary record beside msginfo.bbs. Each is
// completed into a whole empty base; a set with a message in it is not.
TEST(HudsonDamaged, InterruptedCreationIsCompleted) {
  // The order is that of kFiles, in which CreateBase makes them, so the first "made" names are
  // what an interruption leaves.
  const std::vector<const char*> data = {"msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"};
  for (size_t made = 0; made <= data.size(); ++made) {
    for (bool leftover : {false, true}) {
      TempDir dir;
      for (size_t i = 0; i < made; ++i) dir.Write(data[i], "");
      // Six characters follow the dot, the length RemoveCreationLeftovers requires before it
      // deletes a file.
      if (leftover) dir.Write("msginfo.bbs.Ab12Cd", std::string(406, '\0'));
      tHudsonMessageBase base;
      base.SetBasePath("007" + dir.Path());
      EXPECT_EQ(base.OpenBase(), 0) << made << " files made, leftover " << leftover;
      base.CloseBase();
      EXPECT_EQ(access(dir.File("msginfo.bbs").c_str(), F_OK), 0);
      EXPECT_NE(access(dir.File("msginfo.bbs.Ab12Cd").c_str(), F_OK), 0) << "the leftover is removed";
      for (const char* name : data) EXPECT_EQ(dir.Read(name), "") << name;
    }
  }
  TempDir dir;
  Files f = Healthy();
  WriteBase(dir, f);
  // Completing this set would put fresh counters, starting at zero, beside messages that already
  // have numbers.
  std::remove(dir.File("msginfo.bbs").c_str());
  tHudsonMessageBase base;
  base.SetBasePath("007" + dir.Path());
  EXPECT_EQ(base.OpenBase(), kErrHudsonFileSet) << "a set with messages stays refused";
}

}  // namespace
