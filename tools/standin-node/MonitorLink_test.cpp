// The node's end of the monitor link: the screen it keeps, the packets it
// sends (bytes as the monitor reads them) and the reader of the monitor's.
#include "tools/standin-node/MonitorLink.h"

#include <gtest/gtest.h>

namespace {

// Checks the screen, the packets and the reader against results written out by hand. Text drops
// the attribute bytes of a row so that its characters can be compared as a string. The screen test
// is one running sequence, where each step builds on the cursor and the marks left by the one
// before. The reader is given its stream in single bytes, so that every packet is split.
std::string Text(const std::string& row) {
  std::string t;
  for (size_t i = 0; i < row.size(); i += 2) t += row[i];
  return t;
}

TEST(NodeScreen, WritesScrollsAndReportsChangedRows) {
  NodeScreen s;
  bool scrolled = true;
  // Takes away the marks the constructor left, so that the next call reports only the rows of the
  // text.
  s.TakeChangedRows(scrolled);
  s.Write("hello\r\nworld");
  std::vector<int> rows = s.TakeChangedRows(scrolled);
  EXPECT_EQ(rows, (std::vector<int>{1, 2}));
  EXPECT_FALSE(scrolled);
  EXPECT_EQ(Text(s.Row(1)).substr(0, 6), "hello ");
  EXPECT_EQ(s.Row(2)[1], char(NodeScreen::kTextAttr));
  EXPECT_EQ(s.CursorColumn(), 6);
  EXPECT_EQ(s.CursorRow(), 2);
  // After "world" the cursor is at column 5 counted from 0; two steps back reach the "l", which X
  // replaces.
  s.Write("\b\bX");
  EXPECT_EQ(Text(s.Row(2)).substr(0, 5), "worXd");

  for (int i = 0; i < 30; ++i) s.Write("\r\nline " + std::to_string(i));
  s.TakeChangedRows(scrolled);
  EXPECT_TRUE(scrolled);
  EXPECT_EQ(Text(s.Row(NodeScreen::kTextRows)).substr(0, 7), "line 29");
  EXPECT_EQ(Text(s.Row(1)).substr(0, 7), "line 7 ");

  s.SetStatus("first", "second");
  EXPECT_EQ(Text(s.Row(24)).substr(0, 6), "first ");
  EXPECT_EQ(s.Row(25)[1], char(NodeScreen::kStatusAttr));
  EXPECT_EQ(s.Image().size(), 4000u);
}

TEST(MonitorPackets, BytesOnTheWire) {
  NodeScreen s;
  s.SetStatus("ab", "cde");
  std::string image = ScreenImagePacket(s);
  // The explicit length keeps the zero byte in the expected string.
  EXPECT_EQ(image.substr(0, 4), std::string("\x01\x0f\xa0\x00", 4));  // 4000, high byte first
  EXPECT_EQ(image.size(), 4004u);
  std::string row = RowPacket(s, 7);
  EXPECT_EQ(row.substr(0, 4), std::string("\x08\x00\xa0\x07", 4));
  EXPECT_EQ(row.size(), 164u);
  // The literal is split because "a" to "e" would otherwise be read as further digits of \x03.
  EXPECT_EQ(StatusPacket(s), std::string("\x06\x00\x02\x03" "abcde", 9));
  // SetStatus does not move the cursor, so it is still at 1, 1.
  EXPECT_EQ(CursorPacket(s), std::string("\x03\x01\x01\x07", 4));
  EXPECT_EQ(AskPasswordPacket(), std::string("\x0a\0\0\0", 4));
  EXPECT_EQ(PasswordAnswerPacket(""), std::string("\x0b\0\0\0", 4));
  EXPECT_EQ(PasswordAnswerPacket("No"), std::string("\x0b\x02\0\0No", 6));
}

TEST(MonitorPacketReader, CutsTheStreamIntoPackets) {
  MonitorPacketReader r;
  std::vector<MonitorPacketReader::Packet> p;
  std::string stream = std::string("\x0c\0\0\0", 4) + std::string("\x0b\x03\0\0", 4) + "abc" +
                       std::string("\x02\x61\0\0", 4) + std::string("\x05\x01", 2);
  for (char c : stream) r.Feed(std::string(1, c), p);  // arriving byte by byte
  ASSERT_EQ(p.size(), 3u) << "the last packet is still incomplete";
  EXPECT_EQ(p[0].Type, 12);
  EXPECT_EQ(p[1].Type, 11);
  EXPECT_EQ(p[1].Block, "abc");
  EXPECT_EQ(p[2].Type, 2);
  EXPECT_EQ(p[2].A1, 'a');
  r.Feed(std::string("\0\0", 2), p);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[3].Type, 5);
  EXPECT_EQ(p[3].A1, 1);
}

}  // namespace
