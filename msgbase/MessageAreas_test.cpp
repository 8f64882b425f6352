// Area lookup in messages.ra / messages.rdx / messages.qor, the typed base
// path and the routines that hand out message-base objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/JamTestFixture.h"
#include "msgbase/MessageAreas.h"
#include "runtime/Config.h"
#include "tests/support/TempDir.h"

using namespace jamfixture;

namespace {

std::string AreaBytes(uint16_t areaNum, const std::string& name, uint8_t attribute, const std::string& basePath) {
  std::string r(224, '\0');
  Put16(r, 0, areaNum);
  r[4] = char(name.size());
  r.replace(5, name.size(), name);
  r[47] = char(attribute);
  r[145] = char(basePath.size());
  r.replace(146, basePath.size(), basePath);
  return r;
}

std::string ExtBytes(uint32_t areaNum, uint8_t extAttribute) {
  std::string r(287, '\0');
  Put32(r, 0, areaNum);
  r[133] = char(extAttribute);
  return r;
}

class MessageAreas : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(OldDir, sizeof OldDir) != nullptr, true);
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
    Dir.Write("messages.ra", AreaBytes(5, "Five", 0x80, Dir.File("jam/five")) + AreaBytes(0, "", 0, "") +
                                 AreaBytes(12, "Twelve", 0, "sq/twelve"));
    Dir.Write("messages.qor", ExtBytes(5, 0) + ExtBytes(0, 0) + ExtBytes(12, 0x04));
    if (!ConfigurationLoaded()) {
      ASSERT_TRUE(AllocateConfiguration());
    }
    Configuration().Ra->MsgBasePath.Set("/bbs/msgbase/");
    BuildFileNameTable();
  }
  void TearDown() override { (void)chdir(OldDir); }
  TempDir Dir;
  char OldDir[4096] = {};
};

TEST_F(MessageAreas, RecordNumberByScanAndByIndex) {
  struct Case {
    uint16_t Area;
    uint16_t Want;
  };
  for (const Case& c : {Case{5, 1}, Case{12, 3}, Case{0, 0}, Case{1, 0}, Case{99, 0}}) {
    EXPECT_EQ(GetAreaRecordNumber(c.Area), c.Want) << "area " << c.Area;
  }
  // With messages.rdx the index decides: word i is the record of area i+1.
  std::string rdx;
  Put16(rdx, 0, 3);  // area 1 -> record 3
  Put16(rdx, 2, 2);  // area 2 -> record 2
  Dir.Write("messages.rdx", rdx);
  for (const Case& c : {Case{1, 3}, Case{0, 3}, Case{2, 2}}) {
    EXPECT_EQ(GetAreaRecordNumber(c.Area), c.Want) << "area " << c.Area << " through the index";
  }
}

// The area files are held in memory between lookups; every change on disk
// is seen at the next one, from this process or from another.
TEST_F(MessageAreas, ChangedAreaFilesAreReadAgain) {
  MessageAreaRecord rec;
  ASSERT_TRUE(ReadMessageArea(rec, 5, AreaLookup::ByAreaNumber));
  EXPECT_EQ(rec.Name.Get(), "Five");
  struct Step {
    const char* what;
    std::string ra;
    uint16_t area;
    std::string want;
  } steps[] = {
      // Same size, written in place a moment later.
      {"rewritten in place", AreaBytes(5, "Fünf", 0x80, "x") + AreaBytes(0, "", 0, "") + AreaBytes(12, "Zwölf", 0, "y"), 12,
       "Zwölf"},
      {"grown", AreaBytes(5, "Five", 0x80, "x") + AreaBytes(0, "", 0, "") + AreaBytes(12, "T", 0, "y") +
                    AreaBytes(40, "Forty", 0x80, "z"),
       40, "Forty"},
      {"shrunk", AreaBytes(40, "Only", 0x80, "z"), 40, "Only"},
  };
  for (const Step& s : steps) {
    if (std::string(s.what) == "rewritten in place") {
      FILE* f = std::fopen(Dir.File("messages.ra").c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fwrite(s.ra.data(), 1, s.ra.size(), f);
      std::fclose(f);
    } else {
      Dir.Write("messages.ra", s.ra);
    }
    ASSERT_TRUE(ReadMessageArea(rec, s.area, AreaLookup::ByAreaNumber)) << s.what;
    EXPECT_EQ(rec.Name.Get(), s.want) << s.what;
  }
  // An index that appears is used from the next lookup on, and one that goes
  // is no longer used.
  std::string rdx;
  Put16(rdx, 0, 1);  // area 1 -> record 1
  Dir.Write("messages.rdx", rdx);
  EXPECT_EQ(GetAreaRecordNumber(1), 1);
  std::remove(Dir.File("messages.rdx").c_str());
  EXPECT_EQ(GetAreaRecordNumber(1), 0);
  EXPECT_EQ(GetAreaRecordNumber(40), 1);
  // A missing messages.ra is missing at once.
  std::remove(Dir.File("messages.ra").c_str());
  EXPECT_FALSE(ReadMessageArea(rec, 40, AreaLookup::ByAreaNumber));
}

TEST_F(MessageAreas, ReadRecordsByNumberOrArea) {
  MessageAreaRecord rec;
  ASSERT_TRUE(ReadMessageArea(rec, 12, AreaLookup::ByAreaNumber));
  EXPECT_EQ(rec.Name.Get(), "Twelve");
  ASSERT_TRUE(ReadMessageArea(rec, 1, AreaLookup::ByRecordNumber));
  EXPECT_EQ(rec.Name.Get(), "Five");
  ASSERT_TRUE(ReadMessageArea(rec, 9, AreaLookup::ByRecordNumber));  // past the end: zero
  EXPECT_EQ(rec.AreaNum.Get(), 0);
  EXPECT_EQ(rec.Name.Get(), "");
  MessageAreaExtRecord ext;
  ASSERT_TRUE(ReadMessageAreaExt(ext, 12, AreaLookup::ByAreaNumber));
  EXPECT_TRUE(ReadBit(ext.ExtAttribute, kExtAttrSquishBase));

  unlink("messages.ra");
  BuildFileNameTable();
  EXPECT_FALSE(ReadMessageArea(rec, 1, AreaLookup::ByRecordNumber));
  EXPECT_EQ(rec.AreaNum.Get(), 0);
}

TEST_F(MessageAreas, TypedBasePath) {
  struct Case {
    uint16_t Area;
    uint8_t Attribute, ExtAttribute;
    std::string Want;
  };
  const Case cases[] = {
      {7, 0x80, 0x00, "J/bbs/jam/area"},
      {7, 0x00, 0x04, "S/bbs/jam/area"},
      {7, 0x80, 0x04, "J/bbs/jam/area"},  // JAM wins
      {7, 0x01, 0x03, "H007/bbs/msgbase/"},
      {12, 0x00, 0x00, "H012/bbs/msgbase/"},
      {200, 0x7F, 0xFB, "H200/bbs/msgbase/"},
      // No Hudson board beyond 200: such an area must not land in the
      // board its last digits name (1007 is not board 7).
      {201, 0x00, 0x00, "H000/bbs/msgbase/"},
      {1007, 0x00, 0x00, "H000/bbs/msgbase/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeMessageBasePath(c.Area, "/bbs/jam/area", c.Attribute, c.ExtAttribute), c.Want)
        << "area " << c.Area << " attributes " << int(c.Attribute) << "/" << int(c.ExtAttribute);
  }
}

TEST_F(MessageAreas, ObjectsByFormatLetter) {
  struct Case {
    std::string Path;
    bool Want;
  };
  const Case cases[] = {{"J" + Dir.File("a"), true}, {"j" + Dir.File("a"), true}, {"S" + Dir.File("a"), true},
                        {"s" + Dir.File("a"), true}, {"H001/bbs/", true},           {"h001/bbs/", true},
                        {"X/whatever", false},       {"", false}};
  for (const Case& c : cases) {
    std::unique_ptr<tMessageBase> base;
    EXPECT_EQ(NewMessageBase(base, c.Path), c.Want) << "path " << c.Path;
    EXPECT_EQ(base != nullptr, c.Want) << "path " << c.Path;
    EXPECT_TRUE(FreeMessageBase(base));
    EXPECT_EQ(base, nullptr);
  }
}

TEST_F(MessageAreas, OpenCreateAndClose) {
  std::unique_ptr<tMessageBase> base;
  const std::string path = "J" + Dir.File("new/area");
  EXPECT_FALSE(OpenMessageBase(base, path));
  EXPECT_EQ(base, nullptr);
  EXPECT_NE(access(Dir.File("new/area.jhr").c_str(), F_OK), 0);

  ASSERT_TRUE(OpenOrCreateMessageBase(base, path));
  ASSERT_NE(base, nullptr);
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    EXPECT_EQ(access(Dir.File(std::string("new/area") + ext).c_str(), F_OK), 0) << ext;
  }
  base->SeekFrom(1);
  EXPECT_FALSE(base->Found());
  EXPECT_TRUE(CloseMessageBase(base));
  EXPECT_EQ(base, nullptr);
  EXPECT_FALSE(CloseMessageBase(base));

  ASSERT_TRUE(OpenMessageBase(base, path));
  EXPECT_TRUE(CloseMessageBase(base));

  // A base that exists but cannot be opened is not recreated over.
  Dir.Write("new/area.jhr", "garbage");
  EXPECT_FALSE(OpenOrCreateMessageBase(base, path));
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(Dir.Read("new/area.jhr"), "garbage");
}

}  // namespace
