// Case folding of names (ASCII and the code-page 437 pairs) and the name CRCs.
#include "runtime/NameCase.h"

#include <gtest/gtest.h>

TEST(NameCase, FoldsAsciiAndTheCodePagePairs) {
  const struct {
    unsigned char lower, upper;
  } pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
               {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  for (auto p : pairs) {
    // The casts to unsigned char matter where char is signed: 0x9A would come back negative and
    // not equal the expected 154.
    EXPECT_EQ((unsigned char)UpCase437(char(p.lower)), p.upper) << std::hex << int(p.lower);
    EXPECT_EQ((unsigned char)LowCase437(char(p.upper)), p.lower) << std::hex << int(p.upper);
  }
  // '@', '[', '`' and '{' border A-Z and a-z in ASCII, so a range test one character too wide
  // fails here.
  for (int c : {0x83, 0x85, 0xA0, 0xE1, int('1'), int('@'), int('['), int('`'), int('{')}) {
    EXPECT_EQ(int((unsigned char)UpCase437(char(c))), c) << "unchanged: " << std::hex << int(c);
    EXPECT_EQ(int((unsigned char)LowCase437(char(c))), c) << "unchanged: " << std::hex << int(c);
  }
  EXPECT_EQ(UpperCase437("J\x84rgen Smith"), "J\x8E" "RGEN SMITH");
  EXPECT_EQ(LowerCase437("J\x8E" "RGEN"), "j\x84rgen");
}

TEST(NameCase, CrcHasNoFinalInversion) {
  // 0x340BC6D9 is the bitwise complement of the usual CRC-32 check value 0xCBF43926, and the empty
  // string gives back the initial value.
  const struct {
    std::string bytes;
    uint32_t want;
  } rows[] = {{"123456789", 0x340BC6D9}, {"", 0xFFFFFFFF}, {"sysop", 0x754FADB6}, {"\x84" "bc", 0x65F2AC76}};
  for (const auto& r : rows)
    EXPECT_EQ(Crc32Raw(r.bytes), r.want) << r.bytes << std::hex << ": got " << Crc32Raw(r.bytes) << ", want " << r.want;
  EXPECT_EQ(LowerNameCrc("SysOp"), 0x754FADB6u);
  // The literal is split because B and C are hexadecimal digits and would otherwise be read into
  // the \x escape.
  EXPECT_EQ(LowerNameCrc("\x8E" "BC"), 0x65F2AC76u) << "JAM folds the code-page letters too";
  EXPECT_EQ(UpperNameCrc("sysop"), Crc32Raw("SYSOP"));
}
