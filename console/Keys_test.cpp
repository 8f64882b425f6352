// The key table: terminal sequences to scan codes, and the Alt emulation.
#include "console/Keys.h"

#include <gtest/gtest.h>

#include "tests/support/KeyScript.h"

namespace {

// Checks the key layer in both directions: the pure lookups from terminal bytes or letters to scan
// codes, and the stream that ReadKey and WaitKey deliver. The stream tests build a KeyScript,
// which supplies the keys, then read them back in order. An extended key arrives from ReadKey as 0
// followed by its scan code, while WaitKey returns both facts in one KeyPress. Hooks() is shared
// between tests, so a test that installs hooks has to clear them again.
TEST(Keys, TerminalSequencesDecodeToScanCodes) {
  struct Case {
    const char* Sequence;
    int Scan;
  } cases[] = {
      {"\x1b[A", 72},   {"\x1b[B", 80},   {"\x1b[C", 77},   {"\x1b[D", 75},  // arrows
      {"\x1bOA", 72},   {"\x1bOD", 75},                                      // application mode
      {"\x1b[H", 71},   {"\x1b[F", 79},   {"\x1b[1~", 71},  {"\x1b[4~", 79},
      {"\x1b[2~", 82},  {"\x1b[3~", 83},  {"\x1b[5~", 73},  {"\x1b[6~", 81},
      {"\x1bOP", 59},   {"\x1bOQ", 60},   {"\x1bOR", 61},   {"\x1bOS", 62},  // F1-F4
      {"\x1b[11~", 59}, {"\x1b[[A", 59},  {"\x1b[15~", 63}, {"\x1b[17~", 64},
      {"\x1b[21~", 68}, {"\x1b[23~", 133}, {"\x1b[24~", 134},                // F10-F12
      {"\x1b[1;5D", 115}, {"\x1b[1;5C", 116}, {"\x1b[1;5H", 119}, {"\x1b[1;5F", 117},
      {"\x1b[Z", 15},                                                        // Shift-Tab
      {"\x1bm", 50},    {"\x1bM", 50},    {"\x1bq", 16},    {"\x1bz", 44},   // Alt-letters
      {"\x1bj", 36},    {"\x1b" "1", 120}, {"\x1b" "0", 129},
      {"\x1b[99~", -1}, {"\x1b", -1},     {"\x1b[", -1},    {"A", -1},       // no key
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeSequence(c.Sequence), c.Scan) << "sequence ESC" << (c.Sequence + 1);
}

TEST(Keys, AltScanCodesOfAllLetters) {
  const char letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(AltScanCode(letters[i]), scans[i]) << letters[i];
    // Adding 32 turns an ASCII capital into its small letter ('Q' 81 becomes 'q' 113), so both
    // cases must give the same code.
    EXPECT_EQ(AltScanCode(letters[i] + 32), scans[i]) << char(letters[i] + 32);
  }
  // A digit gives 0 here, although DecodeSequence maps Escape and 1 to 120: this lookup covers
  // letters.
  EXPECT_EQ(AltScanCode('1'), 0);
}

// Ctrl-Z and a letter read as the Alt combination; Ctrl-Z before anything
// else gives that key; control keys are keys of their own (raw keyboard).
TEST(Keys, CtrlZEmulatesAltAndControlKeysPassThrough) {
  // Nine scripted keys make eight reads: the two letter pairs give 0 and a scan code each, and the
  // Ctrl-Z before '1' disappears.
  KeyScript keys{26, 't', 26, 'M', 26, '1', 3, 19, 13};
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 20);  // Alt-T
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 50);  // Alt-M
  EXPECT_EQ(ReadKey(), '1');
  EXPECT_EQ(ReadKey(), 3);   // Ctrl-C
  EXPECT_EQ(ReadKey(), 19);  // Ctrl-S
  EXPECT_EQ(ReadKey(), 13);
  EXPECT_TRUE(keys.Done());
}

TEST(Keys, HooksSeeScanCodesF1AndEnter) {
  std::vector<int> scans;
  int helpCalls = 0, enterCalls = 0;
  Hooks().Scan = [&](int s) { scans.push_back(s); };
  Hooks().Help = [&](int32_t) { ++helpCalls; };
  Hooks().Enter = [&] { ++enterCalls; };
  {
    KeyScript keys{QOR_SCAN(59), QOR_SCAN(72), 13};
    KeyPress f1 = WaitKey();
    EXPECT_TRUE(f1.Extended);
    EXPECT_EQ(f1.Code, 59);
    WaitKey();
    KeyPress enter = WaitKey();
    EXPECT_FALSE(enter.Extended);
    EXPECT_EQ(enter.Code, 13);
  }
  // The hooks hold references to this test's locals, so they must be gone before the test returns.
  Hooks().Scan = nullptr;
  Hooks().Help = nullptr;
  Hooks().Enter = nullptr;
  // Enter is missing from the list because the Scan hook receives extended keys; Enter has its own
  // hook.
  EXPECT_EQ(scans, (std::vector<int>{59, 72}));
  EXPECT_EQ(helpCalls, 1);
  EXPECT_EQ(enterCalls, 1);
}

TEST(Keys, PushedKeyComesFirst) {
  KeyScript keys{'b'};
  Hooks().AltPressed = nullptr;  // only the pushed key
  // The script already holds 'b', so reading 'a' first proves that a pushed key overtakes waiting
  // input.
  PushKey('a');
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(PreviousKey(), 'a');
}

}  // namespace
