// Address texts, MSGID serials and the small text helpers of FTN messages.
#include "msgbase/FtnText.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "text/TextTrim.h"

namespace {

NetAddress Addr(uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
  NetAddress a;
  a.Zone = zone;
  a.Net = net;
  a.Node = node;
  a.Point = point;
  return a;
}

// Prints the point even when it is 0 and does not go through AddressToText, so a comparison covers
// all four fields and does not lean on the code under test.
std::string Show(const NetAddress& a) {
  return std::to_string(a.Zone.Get()) + ":" + std::to_string(a.Net.Get()) + "/" + std::to_string(a.Node.Get()) +
         "." + std::to_string(a.Point.Get());
}

}  // namespace

TEST(AddressToText, PointOnlyWhenSet) {
  struct Case {
    NetAddress addr;
    std::string want;
  } cases[] = {
      {Addr(2, 280, 5), "2:280/5"},
      {Addr(2, 280, 5, 7), "2:280/5.7"},
      {Addr(0, 0, 0), "0:0/0"},
      {Addr(65535, 65535, 65535, 65535), "65535:65535/65535.65535"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddressToText(c.addr), c.want);
}

TEST(TextToAddress, FullPartialAndBadForms) {
  const NetAddress def = Addr(2, 280, 5);
  // Differs from def in every field, so the result shows where each value came from: a 9 was left
  // untouched, while 2, 280 or 5 may come from the defaults. "x:2/3" must give 9:2/3.
  const NetAddress before = Addr(9, 9, 9, 9);
  struct Case {
    std::string text;
    bool ok;
    NetAddress want;
  } cases[] = {
      {"1:2/3.4", true, Addr(1, 2, 3, 4)},
      {"1:2/3", true, Addr(1, 2, 3, 0)},
      {"  3:4/5  ", true, Addr(3, 4, 5)},
      {"281/3", true, Addr(2, 281, 3)},
      {"17", true, Addr(2, 280, 17)},
      {".8", true, Addr(2, 280, 5, 8)},
      {"", true, Addr(2, 280, 5)},
      {"1:2/3.x", true, Addr(1, 2, 3, 0)},        // a bad point is no point
      {"2:280/5@fidonet", true, Addr(2, 280, 5)},  // the domain is ignored
      {"2:280/5.1@fidonet.org", true, Addr(2, 280, 5, 1)},
      {"x:2/3", false, Addr(9, 2, 3)},            // bad zone keeps its old value
      {"1:y/3", false, Addr(1, 9, 3)},
      {"1:2/z", false, Addr(1, 2, 9)},
      {":2/3", false, Addr(9, 2, 3)},
      {"1:2/70000", false, Addr(1, 2, 9)},         // out of 16-bit range
      {"-1:2/3", false, Addr(9, 2, 3)},
  };
  for (const auto& c : cases) {
    // Starts afresh for each row, because a rejected field keeps its old value and would otherwise
    // show the result of the row before.
    NetAddress got = before;
    EXPECT_EQ(TextToAddress(c.text, def, got), c.ok) << "text \"" << c.text << "\"";
    // Checked for refused texts as well, since the fields that did parse must still be stored.
    EXPECT_EQ(Show(got), Show(c.want)) << "text \"" << c.text << "\"";
  }
}

TEST(ParseAddress, PartialFormsOverCurrentValues) {
  struct Case {
    std::string text;
    NetAddress current;
    NetAddress want;
    std::string wantText;
  } cases[] = {
      {"1", Addr(2, 280, 5), Addr(2, 280, 1), "2:280/1"},
      {"281/3", Addr(2, 280, 5), Addr(2, 281, 3), "2:281/3"},
      {"3:1/2.4", Addr(2, 280, 5), Addr(3, 1, 2, 4), "3:1/2.4"},
      {"1", Addr(2, 280, 5, 9), Addr(2, 280, 1, 0), "2:280/1"},  // a new node drops the point
      {".7", Addr(2, 280, 5), Addr(2, 280, 5, 7), "2:280/5.7"},
      {"4:", Addr(2, 280, 5, 3), Addr(4, 280, 5, 0), "4:280/5"},
      {"4:99", Addr(2, 280, 5), Addr(4, 99, 5), "4:99/5"},
      {"", Addr(2, 280, 5, 1), Addr(2, 280, 5, 1), "2:280/5.1"},  // empty: filled from the values
      {"junk", Addr(2, 280, 5), Addr(2, 280, 5), "2:280/5"},
      {"2 : 280 / 6", Addr(1, 1, 1), Addr(2, 280, 6), "2:280/6"},
      {"99999", Addr(2, 280, 5), Addr(2, 280, 65535), "2:280/65535"},
  };
  for (const auto& c : cases) {
    // ParseAddress rewrites its text argument, so it gets a copy and c.text stays as typed for the
    // failure messages.
    std::string text = c.text;
    NetAddress a = c.current;
    // This overload copies the fields into plain words, calls the five-argument one and copies
    // them back, so the table exercises both.
    ParseAddress(text, a);
    EXPECT_EQ(Show(a), Show(c.want)) << "text \"" << c.text << "\" over " << Show(c.current);
    EXPECT_EQ(text, c.wantText) << "text \"" << c.text << "\"";
  }
}

TEST(MakeMsgIdLine, FormAndMonotonicSerials) {
  const std::regex form("\x01MSGID: 2:280/5\\.1 [0-9a-f]{8}");
  std::string line = MakeMsgIdLine(Addr(2, 280, 5, 1));
  // The message leaves out the first character, which is the control character 1.
  EXPECT_TRUE(std::regex_match(line, form)) << "got \"" << line.substr(1) << "\"";

  // Thousands of serials within the same hundredth of a second: each one
  // above the one before.
  uint32_t last = std::stoul(line.substr(line.size() - 8), nullptr, 16);
  for (int i = 0; i < 10000; ++i) {
    std::string l = MakeMsgIdLine(Addr(1, 2, 3));
    // The exact length makes sure that the last 8 characters are the whole serial and nothing else
    // before they are read as hexadecimal.
    ASSERT_EQ(l.size(), std::string("\x01MSGID: 1:2/3 ").size() + 8);
    uint32_t serial = std::stoul(l.substr(l.size() - 8), nullptr, 16);
    ASSERT_GT(serial, last) << "call " << i;
    last = serial;
  }
}

TEST(MakeMsgIdLine, NoSerialTwiceAcrossThreads) {
  constexpr int kThreads = 4, kEach = 2500;
  // The outer vector has its full size before the first thread starts, and each thread appends
  // only to its own element, so no lock is needed.
  std::vector<std::vector<uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(NextMsgIdSerial());
    });
  // The lists may be read only after every thread has ended.
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& serials : got) {
    // Equal neighbours still count as sorted; a repeated serial is caught by the size of the set
    // below.
    EXPECT_TRUE(std::is_sorted(serials.begin(), serials.end()));
    all.insert(serials.begin(), serials.end());
  }
  // A set keeps one copy of equal values, so 4 threads with 2500 serials each must leave exactly
  // 10000 entries.
  EXPECT_EQ(all.size(), size_t(kThreads * kEach)) << "duplicate serials";
}

// Serials are kept in the system directory: processes writing at the same
// time, and runs one after the other, never hand out the same serial.
TEST(NextMsgIdSerial, UniqueAcrossProcessesAndRuns) {
  TempDir dir;
  // Set before the first child starts, so that all of them, the later run included, work with the
  // same directory.
  ASSERT_EQ(setenv("QORBBS", dir.Path().c_str(), 1), 0);
  auto run = [&](int id, int count) {
    // id and count are captured by value because they are gone once run returns; dir outlives the
    // children and can be a reference. The serials come back through a file, as the parent does
    // not see what a child changes in its own memory.
    return std::make_unique<ChildProcess>([&dir, id, count](ChildProcess&) {
      std::ofstream out(dir.File("serials." + std::to_string(id)));
      for (int i = 0; i < count; ++i) out << NextMsgIdSerial() << "\n";
      return 0;
    });
  };
  auto read = [&](int id) {
    std::vector<uint32_t> got;
    std::ifstream in(dir.File("serials." + std::to_string(id)));
    uint32_t v;
    while (in >> v) got.push_back(v);
    return got;
  };
  std::vector<std::unique_ptr<ChildProcess>> together;
  // All three are started before the first Wait, so their calls can overlap. Waiting inside this
  // loop would run them one after the other.
  for (int id = 0; id < 3; ++id) together.push_back(run(id, 1000));
  for (auto& child : together) EXPECT_EQ(child->Wait(), 0);
  std::set<uint32_t> all;
  uint32_t highest = 0;
  for (int id = 0; id < 3; ++id) {
    std::vector<uint32_t> got = read(id);
    // Ends the test on a short list, because got.back() below needs at least one element.
    ASSERT_EQ(got.size(), 1000u) << "process " << id;
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << "process " << id;
    all.insert(got.begin(), got.end());
    // With the list in rising order, its last serial is its highest.
    highest = std::max(highest, got.back());
  }
  EXPECT_EQ(all.size(), 3000u) << "duplicate serials between processes";
  auto later = run(3, 10);
  EXPECT_EQ(later->Wait(), 0);
  std::vector<uint32_t> next = read(3);
  ASSERT_EQ(next.size(), 10u);
  // Comparing with the highest serial of all three processes, not just the last one to finish,
  // shows that the later run took up the shared state.
  EXPECT_GT(next.front(), highest) << "a later run must go on above the earlier ones";
  // The environment belongs to the whole test program, so later tests must not inherit the path of
  // this temporary directory.
  unsetenv("QORBBS");
}

TEST(TextHelpers, TrimAndHex) {
  EXPECT_EQ(TrimLeading("  a b  ", ' '), "a b  ");
  EXPECT_EQ(TrimBoth("  a b  ", ' '), "a b");
  // Nothing but the trimmed character leaves no first position to cut from, which is a branch of
  // its own in TrimBoth.
  EXPECT_EQ(TrimBoth("xxxx", 'x'), "");
  EXPECT_EQ(TrimLeading("", ' '), "");
  EXPECT_EQ(HexWord(0x0abc), "0ABC");
  EXPECT_EQ(HexLong(0xdeadbeef), "DEADBEEF");
  EXPECT_EQ(HexLong(0x1f), "0000001F");
}
