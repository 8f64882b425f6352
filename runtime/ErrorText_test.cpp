// The error texts printed by the file-error and fatal-error reports.
#include "runtime/ErrorText.h"

#include <gtest/gtest.h>

#include <set>

// Besides known codes, this covers numbers the table lacks: 0, a negative one, 32 in the gap
// between 18 and 100, and one far above the end. The fallback must print the number with its sign.
TEST(ErrorText, KnownAndUnknownCodes) {
  const struct {
    int code;
    const char* want;
  } rows[] = {
      {1, "Invalid function number"},
      {2, "File not found"},
      {3, "Path not found"},
      {5, "File access denied"},
      {17, "Cannot rename across drives"},
      {18, "No More Files"},
      {100, "Disk read error"},
      {101, "Disk write error"},
      {106, "Invalid numeric format"},
      {150, "Disk is write-protected"},
      {155, "Bad drive request structure length"},
      {162, "Hardware failure"},
      {200, "Division by zero"},
      {203, "Heap overflow error"},
      {207, "Invalid floating point operation"},
      {215, "Arithmetic overflow error"},
      {216, "General Protection fault"},
      {0, "Unknown error, code 0"},
      {32, "Unknown error, code 32"},
      {8888, "Unknown error, code 8888"},
      {-1, "Unknown error, code -1"},
  };
  for (auto r : rows) EXPECT_EQ(ErrorText(r.code), r.want) << "code " << r.code;
}

// Collects the texts in a set, which drops duplicates, so a final size of 48 proves that no two
// codes share a text.
TEST(ErrorText, EveryTableEntryHasItsOwnText) {
  const int codes[] = {1,   2,   3,   4,   5,   6,   12,  15,  16,  17,  18,  100, 101, 102, 103, 104,
                       105, 106, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 200,
                       201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216};
  // Stops the build if the list and the expected count drift apart.
  static_assert(sizeof(codes) / sizeof(codes[0]) == 48);
  std::set<std::string> texts;
  for (int c : codes) {
    std::string t = ErrorText(c);
    // With start position 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(t.rfind("Unknown error", 0), std::string::npos) << "code " << c << " has no text";
    texts.insert(t);
  }
  EXPECT_EQ(texts.size(), 48u);
}
