// BBS messages as articles: the identifier (kludge and fallback), the
// search by identifier, header and body lines, overview lines, and the
// character maps.
#include <gtest/gtest.h>

#include "server/ArticleText.h"
#include "tests/support/NewsTestSystem.h"

namespace {

// Builds a map file in memory: 12 header bytes, then records of 288 bytes with the source name at
// 16, the target name at 24 and the table at 32. The table has two bytes for each character from
// 128 up, so 0x81 lands at 32 + 1 * 2 = 34 and 35. Characters without a pair keep two zero bytes.
std::string MapFile(const std::vector<std::tuple<std::string, std::string, std::vector<std::pair<int, std::pair<int, int>>>>>& Maps) {
  std::string f(12, 'H');
  for (const auto& [from, to, pairs] : Maps) {
    std::string r(288, '\0');
    r.replace(16, from.size(), from);
    r.replace(24, to.size(), to);
    for (const auto& [c, ab] : pairs) {
      r[32 + (c - 128) * 2] = char(ab.first);
      r[32 + (c - 128) * 2 + 1] = char(ab.second);
    }
    f += r;
  }
  return f;
}

TEST(CharacterMaps, PairsTurnDropOrKeepCharacters) {
  NewsTestSystem sys({});
  sys.Dir.Write("writmaps.dat", MapFile({{"CP850", "LATIN-1", {}},
                                         {"IBMPC", "LATIN-1", {{0x81, {0, 142}}, {0x82, {34, 97}}, {0x83, {5, 0}}}}}));
  CharacterMaps maps;
  std::string s = "a\x81-\x82-\x83-\x84z";
  EXPECT_TRUE(maps.ConvertOut(s, "IBMPC"));
  // 0x81 has {0, 142} and becomes the single byte 0x8e; 0x82 has {34, 97} and becomes a quote and
  // "a"; 0x83 has {5, 0}, which fits neither rule, and is dropped.
  EXPECT_EQ(s, "a\x8e-\"a--z");  // an all-zero pair drops the character too
  std::string t = "\x81";
  EXPECT_FALSE(maps.ConvertOut(t, "ibmpc"));  // names compared exactly
  EXPECT_FALSE(maps.ConvertOut(t, "KOI8"));
  EXPECT_EQ(t, "\x81");
  EXPECT_FALSE(maps.ConvertIn(t, "LATIN-1"));  // no readmaps.dat
  CharacterMapRecord r;
  EXPECT_TRUE(LoadMap("writmaps.dat", "CP850", "LATIN-1", r));
  // Both names must match: CP850 is in the file, but with LATIN-1 as its target.
  EXPECT_FALSE(LoadMap("writmaps.dat", "CP850", "IBMPC", r));
}

class ArticleTextTest : public ::testing::Test {
 protected:
  NewsTestSystem Sys{{{1, "General", "qor.general"}}};
  std::unique_ptr<tMessageBase> Base;
  CharacterMaps Maps;

  // Opens the base on first use and keeps it for later calls, then makes message Number current
  // with its header read. A failed ASSERT here leaves Open but not the calling test.
  void Open(int32_t Number) {
    if (!Base) {
      ASSERT_TRUE(OpenMessageBase(Base, "J" + Sys.BasePath(1)));
    }
    Base->SeekFrom(Number);
    ASSERT_TRUE(Base->Found());
    Base->ReadHeader();
    Base->StartText();
  }
  void TearDown() override {
    if (Base) CloseMessageBase(Base);
  }
};

TEST_F(ArticleTextTest, IdentifierFromKludgeOrFromDateSubjectAndText) {
  Sys.Write(1, "A", "All", "Hello world", {"abcdef"});
  // This kludge is 99 characters long, more than the 80 read at first, so the identifier is
  // complete only if the wrapped piece is joined on.
  Sys.Write(1, "B", "All", "Posted", {"\x01" "MSGID: 2:280/5@NEWSSRV " + std::string(70, 'i') + "@host", "text"});
  Sys.Write(1, "C", "All", "Fido", {"\x01" "MSGID: 2:280/5 1234abcd", "text"});
  Open(1);
  // Without a MSGID the parts are the digits of date and time, "Hello" from the subject and "c",
  // the third character of "abcdef".
  EXPECT_EQ(ArticleMessageId(*Base), "0305021430Helloc@newsserver.qorbbs");
  Open(2);
  EXPECT_EQ(ArticleMessageId(*Base), std::string(70, 'i') + "@host");
  Open(3);
  EXPECT_EQ(ArticleMessageId(*Base), "1234abcd@newsserver.qorbbs");
  ArticleIdCache ids;
  EXPECT_EQ(ids.Find(*Base, 1, "<" + std::string(70, 'i') + "@host>"), 2);
  EXPECT_EQ(ids.Find(*Base, 1, "<1234abcd@newsserver.qorbbs>"), 3);
  // The cache's keys include the angle brackets, so a bare identifier is not found.
  EXPECT_EQ(ids.Find(*Base, 1, "1234abcd@newsserver.qorbbs"), -1);
  Sys.Write(1, "D", "All", "Later", {"\x01" "MSGID: 2:280/5 99999999", "text"});
  // The added message changes the highest number and the count, which makes the same cache object
  // read the identifiers again.
  EXPECT_EQ(ids.Find(*Base, 1, "<99999999@newsserver.qorbbs>"), 4);  // a new message is seen
}

TEST_F(ArticleTextTest, HeadAndBodyLines) {
  Sys.Write(1, "Night Owl", "All", "Subject\ttab", {"\x01" "RFC850-Organization: The Nest", "\x01" "CHRS: KOI8 2",
                                                   ".dot", ".", "", std::string(200, 'w'), "\x01" "TID: x"});
  Open(1);
  std::string head, body;
  ArticleScan scan;
  ScanArticle(*Base, true, scan);
  AppendArticleHead(head, *Base, scan, "qor.general", "id@host", Maps);
  EXPECT_EQ(head,
            "X-News-Server: QorBBS news server running at Test BBS\r\n"
            "Date: Tue, 05 Mar 2002 14:30:00 GMT\r\n"
            "Message-ID: <id@host>\r\n"
            "From: night.owl@bbs.example\r\n"
            "Newsgroups: qor.general\r\n"
            "Subject: Subject tab\r\n"
            "Organization: The Nest\r\n"
            "Path: newsserver.qorbbs!not-for-mail\r\n");
  AppendArticleBody(body, scan, Maps);
  // The 200 characters come back as lines of 80, 80 and 40, and none of the kludges appears.
  EXPECT_EQ(body, "..dot\r\n..\r\n\r\n" + std::string(80, 'w') + "\r\n" + std::string(80, 'w') + "\r\n" +
                      std::string(40, 'w') + "\r\n");
  std::string over, scratch, article;
  // The scan was made with the body and Counts is true, as the byte field needs. The 7 lines are
  // ".dot", ".", the empty one, three pieces of "w" and the closing TID kludge.
  AppendOverviewLine(over, 1, {*Base, scan, "qor.general", Maps, true}, scratch);
  // the fields LIST OVERVIEW.FMT declares: the author as the From line, no
  // References, the bytes of the article as ARTICLE sends it, and the text
  // lines as ReadTextLine(80) gives them (the kludge at the very end counts as one)
  const std::string id = "0305021430SubjeowwwI@newsserver.qorbbs";
  // The head is built again with the fallback identifier, because its length is part of the byte
  // count. The "owwwI" in it comes from ".dot", the three "w" pieces and the TID kludge.
  AppendArticleHead(article, *Base, scan, "qor.general", id, Maps);
  article += "\r\n" + body;
  EXPECT_EQ(over, "1\tSubject tab\tnight.owl@bbs.example\tTue, 05 Mar 2002 14:30:00 GMT\t<" + id + ">\t\t" +
                      std::to_string(article.size()) + "\t7\r\n");
}

}  // namespace
