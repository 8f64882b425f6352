// The user-base records against byte images laid out by hand from the BBS's
// record offsets, and the upper-cased name CRC against reference values.
#include "userbase/UserRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/NameCase.h"

namespace {

// Lays out a length byte and then the text. Bytes behind the text keep their old fill, so a reader
// must stop at the length. The caller keeps the text within the field, at most 35 characters for a
// PString<35>.
void PutText(std::vector<uint8_t>& buf, size_t offset, const std::string& s) {
  buf[offset] = uint8_t(s.size());
  std::memcpy(&buf[offset + 1], s.data(), s.size());
}

// Low byte first: 0x53A5D09C at 383 becomes 9C D0 A5 53.
void Put32(std::vector<uint8_t>& buf, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) buf[offset + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(UserRecord, FieldsSitAtTheirOffsets) {
  std::vector<uint8_t> image(1016);
  // As 7 is odd, 256 neighbouring bytes all differ, so a field read or written a few bytes off
  // shows up.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);  // bytes we do not read
  PutText(image, 0, "John Doe");
  PutText(image, 266, "JD");
  Put32(image, 383, 0x53A5D09C);
  image[434] = 0x01;
  Put32(image, 436, 0x80000001);
  image[450] = 0x34;
  image[451] = 0x12;
  PutText(image, 917, "Jane Roe");
  image[960] = 0x02;
  image[961] = 0x01;
  image[969] = 0;

  UserRecord u;
  ASSERT_EQ(sizeof u, image.size());
  std::memcpy(&u, image.data(), sizeof u);
  EXPECT_EQ(u.Name.Get(), "John Doe");
  EXPECT_EQ(u.Handle.Get(), "JD");
  EXPECT_EQ(uint32_t(u.PasswordCrc), 0x53A5D09Cu);
  EXPECT_TRUE(IsUserDeleted(u));
  EXPECT_EQ(uint32_t(u.UserFlags), 0x80000001u);
  EXPECT_EQ(u.Security, 0x1234);
  EXPECT_EQ(ForwardAddress(u), "Jane Roe");
  EXPECT_EQ(u.MsgsPosted, 0x0102);
  EXPECT_EQ(u.NoPasswordMarker, 0);

  // Changing one field through the record touches only that field's bytes.
  u.MsgsPosted = 0x0103;
  // The whole record is compared, unnamed bytes included. Going from 0x0102 to 0x0103 alters the
  // low byte at 960 and leaves 961 at 0x01.
  std::vector<uint8_t> back(sizeof u);
  std::memcpy(back.data(), &u, sizeof u);
  image[960] = 0x03;
  EXPECT_EQ(back, image);
}

TEST(UserIndexRecord, HoldsNameThenHandleCrc) {
  UserRecord u{};
  u.Name = "john doe";
  u.Handle = "";
  UserIndexRecord r = MakeUserIndexRecord(u);
  // 0x32FDF9FD stored low byte first, then 0xFFFFFFFF, the CRC of the empty handle.
  const uint8_t want[8] = {0xFD, 0xF9, 0xFD, 0x32, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(sizeof r, 8u);
  EXPECT_EQ(std::memcmp(&r, want, 8), 0) << "index record of \"john doe\" without handle";
}

TEST(LastReadRecord, OneWordPerBoard) {
  LastReadRecord r{};
  r.LastRead[0] = 0x0201;
  r.LastRead[199] = 0x0403;
  const auto* b = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x02);
  // Board 200 has index 199, so its word starts at byte 398.
  EXPECT_EQ(b[398], 0x03);
  EXPECT_EQ(b[399], 0x04);
}

// This is CRC-32 without the final inversion: "123456789" gives 0x340BC6D9, the complement of the
// usual 0xCBF43926, and empty text leaves the start value 0xFFFFFFFF.
TEST(UpperNameCrc, ReferenceValues) {
  struct Case {
    std::string text;
    uint32_t want;
  } cases[] = {
      {"", 0xFFFFFFFFu},
      {"JOHN DOE", 0x32FDF9FDu},
      {"john doe", 0x32FDF9FDu},
      {"jD", 0xC501CF06u},
      {"J\x81RGEN M\x81LLER", 0x42F3CD00u},  // cp437 u-umlaut folds to 0x9A
      {"J\x9ARGEN M\x9ALLER", 0x42F3CD00u},
      {"123456789", 0x340BC6D9u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UpperNameCrc(c.text), c.want) << "text \"" << c.text << "\"";
}

TEST(UserPassword, ComparesCrcWithoutRegardToCase) {
  UserRecord secret{};
  SetUserPassword(secret, "Secret");
  EXPECT_EQ(uint32_t(secret.PasswordCrc), 0x53A5D09Cu);
  UserRecord open{};
  // A zeroed record does not count as having no password: its CRC is 0, while the check looks for
  // 0xFFFFFFFF, so the empty password has to be stored.
  SetUserPassword(open, "");
  UserRecord marked = open;
  // A marker other than 0 turns off the early acceptance, and the CRCs are compared: "" still
  // matches, "whatever" does not.
  marked.NoPasswordMarker = 1;

  struct Case {
    const char* what;
    const UserRecord* user;
    std::string password;
    bool want;
  } cases[] = {
      {"same case", &secret, "Secret", true},
      {"upper case", &secret, "SECRET", true},
      {"lower case", &secret, "secret", true},
      {"wrong", &secret, "secrets", false},
      {"empty for a password user", &secret, "", false},
      {"no password, any text", &open, "whatever", true},
      {"no password, empty", &open, "", true},
      {"marked, empty", &marked, "", true},
      {"marked, any text", &marked, "whatever", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserPasswordMatches(*c.user, c.password), c.want) << c.what;
}
