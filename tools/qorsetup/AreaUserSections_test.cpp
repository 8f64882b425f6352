// qorsetup's [area N] and [user N] sections: the files they write, checked
// byte for byte at the record offsets of the BBS, and descriptions that must
// be refused without writing anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

// Built from single bytes, so neither host byte order nor alignment matters. The uint8_t step
// stops bytes from 0x80 up being sign-extended: 01 00 00 F0 gives 0xF0000001, which is 4026531841.
uint32_t Le32At(const std::string& s, size_t off) {
  return uint32_t(uint8_t(s[off])) | uint32_t(uint8_t(s[off + 1])) << 8 | uint32_t(uint8_t(s[off + 2])) << 16 |
         uint32_t(uint8_t(s[off + 3])) << 24;
}
uint16_t Le16At(const std::string& s, size_t off) { return uint16_t(uint8_t(s[off]) | uint8_t(s[off + 1]) << 8); }
// A text field is a length byte followed by its characters, so off is the position of the length
// byte, not of the first character.
std::string TextAt(const std::string& s, size_t off) { return s.substr(off + 1, uint8_t(s[off])); }

// True for a directory as well as a file; the tests ask about both.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The description lies beside bbs, not in it, so whatever appears under bbs comes from the
// program. The result is compared with 0 for success.
int RunQorSetup(const TempDir& dir, const std::string& description, std::string& output) {
  dir.Write("system.txt", description);
  return RunProgram({ProgramDirectory() + "/qorsetup", dir.File("system.txt"), dir.File("bbs")}, output);
}

// Area 7 comes before area 2 so that record order and area order differ, which the index check
// needs. Both flag values have bit 31 set and would not fit a signed 32-bit number, while 300 and
// 513 need both bytes of their 16-bit fields.
const char kSystem[] = R"(
[config.ra]
MsgBasePath = msgbase
Address 0 = 2:280/5
[area 7]
Name = "Local chat"
Kind = local
BasePath = jam/local
Origin = "Not used here"
Aka = 2
ReadSecurity = 10
WriteSecurity = 20
SysopSecurity = 300
ReadFlagsOn = 4026531841
MinAge = 18
[area 2]
Name = Echo
Kind = echomail
Format = S
BasePath = squish/echo
NewsGroup = qor.echo
Published = yes
OwnName = yes
NewsAccess = 3
FileArea = 9
HandleSigned = yes
[area 3]
Name = Hudson board
Format = H
TearAndOrigin = yes
[user 0]
Name = Sysop
Handle = Boss
Password = Secret
Security = 255
Flags = 2147483649
MsgsPosted = 513
[user 1]
Name = John Doe
ForwardTo = Sysop
Deleted = yes
NoPasswordMarker = 1
)";

TEST(AreaUserSections, RecordsAtTheirOffsets) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RunQorSetup(dir, kSystem, output), 0) << output;

  std::string ra = dir.Read("bbs/messages.ra");
  std::string qor = dir.Read("bbs/messages.qor");
  // Fatal checks, because the fixed offsets below would read past the end of a shorter file.
  ASSERT_EQ(ra.size(), 3u * 224);
  ASSERT_EQ(qor.size(), 3u * 287);

  // Record 1: area 7, JAM, local.
  EXPECT_EQ(Le16At(ra, 0), 7);
  EXPECT_EQ(TextAt(ra, 4), "Local chat");
  EXPECT_EQ(uint8_t(ra[45]), 0) << "kind";
  EXPECT_EQ(uint8_t(ra[47]), 0x80) << "attribute: JAM, no tear line for a local area";
  EXPECT_EQ(Le16At(ra, 52), 10);
  EXPECT_EQ(Le32At(ra, 54), 4026531841u);
  EXPECT_EQ(Le16At(ra, 62), 20);
  EXPECT_EQ(Le16At(ra, 72), 300);
  EXPECT_EQ(TextAt(ra, 82), "Not used here");
  EXPECT_EQ(uint8_t(ra[143]), 2) << "aka";
  EXPECT_EQ(uint8_t(ra[144]), 18) << "minimum age";
  // The relative BasePath of the description is stored resolved against the output directory.
  EXPECT_EQ(TextAt(ra, 145), dir.File("bbs/jam/local"));
  EXPECT_EQ(Le32At(qor, 0), 7u);
  EXPECT_EQ(uint8_t(qor[133]), 0) << "ext attribute";

  // Record 2: area 2, Squish echomail with news settings.
  const size_t r2 = 224, q2 = 287;
  EXPECT_EQ(Le16At(ra, r2), 2);
  EXPECT_EQ(uint8_t(ra[r2 + 45]), 2);
  // 0x21 is bit 0 (tear/origin) plus bit 5 (handle-signed). A new area section starts with the JAM
  // bit 0x80 set, so its absence shows that Format = S cleared it.
  EXPECT_EQ(uint8_t(ra[r2 + 47]), 0x21) << "attribute: tear/origin by default for echomail, handle-signed";
  EXPECT_EQ(TextAt(ra, r2 + 145), dir.File("bbs/squish/echo"));
  EXPECT_EQ(TextAt(qor, q2 + 4), "qor.echo");
  EXPECT_EQ(uint8_t(qor[q2 + 133]), 0x07) << "published, own name, Squish";
  EXPECT_EQ(uint8_t(qor[q2 + 134]), 3) << "news access";
  EXPECT_EQ(Le32At(qor, q2 + 135), 9u) << "file area";

  // Record 3: Hudson, tear/origin asked for.
  EXPECT_EQ(uint8_t(ra[2 * 224 + 47]), 0x01);
  EXPECT_EQ(uint8_t(qor[2 * 287 + 133]), 0);
  EXPECT_TRUE(Exists(dir.File("bbs/jam")) && Exists(dir.File("bbs/squish")));

  // messages.rdx: word i is the record number of area i + 1.
  std::string rdx = dir.Read("bbs/messages.rdx");
  // The highest area number is 7, so the index has 7 words of 2 bytes.
  ASSERT_EQ(rdx.size(), 14u);
  std::vector<uint16_t> words;
  for (size_t i = 0; i < rdx.size(); i += 2) words.push_back(Le16At(rdx, i));
  // Area 7 was described first and holds record 1, hence the last word; areas 2 and 3 hold records
  // 2 and 3. The zeros are areas 1, 4, 5 and 6, which do not exist.
  EXPECT_EQ(words, (std::vector<uint16_t>{0, 2, 3, 0, 0, 0, 1}));

  // users.bbs and its parallel files.
  std::string users = dir.Read("bbs/msgbase/users.bbs");
  ASSERT_EQ(users.size(), 2u * 1016);
  EXPECT_EQ(TextAt(users, 0), "Sysop");
  EXPECT_EQ(TextAt(users, 266), "Boss");
  // The description says "Secret", so the expected value also pins that the password is
  // upper-cased before its CRC is taken.
  EXPECT_EQ(Le32At(users, 383), 0x53A5D09Cu) << "CRC of SECRET";
  EXPECT_EQ(uint8_t(users[434]), 0);
  EXPECT_EQ(Le32At(users, 436), 2147483649u);
  EXPECT_EQ(Le16At(users, 450), 255);
  // 513 is 0x0201; with its bytes swapped it would read as 258.
  EXPECT_EQ(Le16At(users, 960), 513);
  EXPECT_EQ(uint8_t(users[969]), 0);
  const size_t u2 = 1016;
  EXPECT_EQ(TextAt(users, u2), "John Doe");
  EXPECT_EQ(Le32At(users, u2 + 383), 0xFFFFFFFFu) << "no password";
  EXPECT_EQ(uint8_t(users[u2 + 434]), 1) << "deleted";
  EXPECT_EQ(TextAt(users, u2 + 917), "Sysop");
  EXPECT_EQ(uint8_t(users[u2 + 969]), 1);

  std::string idx = dir.Read("bbs/msgbase/usersidx.bbs");
  // Two users with 8 bytes each: the CRC of the name, then the CRC of the handle, both taken from
  // the upper-cased text.
  ASSERT_EQ(idx.size(), 16u);
  EXPECT_EQ(Le32At(idx, 0), 0x821B6F06u) << "CRC of SYSOP";
  EXPECT_EQ(Le32At(idx, 4), 0xF7947471u) << "CRC of BOSS";
  EXPECT_EQ(Le32At(idx, 8), 0x32FDF9FDu) << "CRC of JOHN DOE";
  EXPECT_EQ(Le32At(idx, 12), 0xFFFFFFFFu) << "CRC of the empty handle";
  EXPECT_EQ(dir.Read("bbs/msgbase/lastread.bbs"), std::string(800, '\0'));
  EXPECT_FALSE(Exists(dir.File("bbs/msgbase/usersqor.bbs")));
}

// Range cases sit just past their limit where that is practical: kind 5 after 4, board 201 after
// 200, a name of 41 characters after 40. Cases about another key still give a BasePath, so that a
// missing one cannot be the reason for the refusal.
TEST(AreaUserSections, BadDescriptionsWriteNothing) {
  struct Case {
    const char* what;
    std::string description;
    std::string wantInError;
  } cases[] = {
      {"area number 0", "[area 0]\nName = x\n", "area number"},
      {"area number text", "[area x]\n", "area number"},
      {"unknown kind", "[area 1]\nKind = chat\nBasePath = a\n", "chat"},
      {"kind out of range", "[area 1]\nKind = 5\nBasePath = a\n", "out of range"},
      {"unknown format", "[area 1]\nFormat = Q\nBasePath = a\n", "format"},
      {"JAM without base path", "[area 1]\nName = x\n", "BasePath"},
      {"Hudson board past 200", "[area 201]\nFormat = H\n", "1 to 200"},
      {"name too long", "[area 1]\nBasePath = a\nName = " + std::string(41, 'n') + "\n", "longer"},
      {"unknown area key", "[area 1]\nBasePath = a\nColour = red\n", "Colour"},
      {"area twice", "[area 1]\nBasePath = a\n[area 1]\nBasePath = b\n", "twice"},
      {"user gap", "[user 1]\nName = x\n", "[user 0]"},
      {"user without name", "[user 0]\nHandle = x\n", "Name"},
      {"security out of range", "[user 0]\nName = x\nSecurity = 70000\n", "out of range"},
      {"unknown user key", "[user 0]\nName = x\nShoe = 9\n", "Shoe"},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so files left by one case cannot upset the existence checks
    // of the next.
    TempDir dir;
    std::string output;
    EXPECT_NE(RunQorSetup(dir, c.description, output), 0) << c.what;
    // The exit code alone would also accept a refusal for the wrong reason; the fragment ties it
    // to the intended one.
    EXPECT_NE(output.find(c.wantInError), std::string::npos) << c.what << ": got \"" << output << "\"";
    EXPECT_FALSE(Exists(dir.File("bbs/config.ra"))) << c.what;
    // In the "area twice" case the first section is valid by itself, so this also shows that
    // sections accepted before the error leave no file behind.
    EXPECT_FALSE(Exists(dir.File("bbs/messages.ra"))) << c.what;
  }
}

}  // namespace
