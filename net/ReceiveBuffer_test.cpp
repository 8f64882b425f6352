// ReceiveBuffer: the linear buffer's put, get, move to the front and search.
#include "net/ReceiveBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Unread(const ReceiveBuffer& b) { return std::string(b.Data() + b.Start(), size_t(b.UsedBytes())); }

TEST(ReceiveBuffer, PutGetAndTheirLimits) {
  ReceiveBuffer b(8);
  EXPECT_EQ(b.Capacity(), 8);
  EXPECT_EQ(b.Put("abc", -1), 0) << "a negative count puts nothing";
  EXPECT_EQ(b.Put("abcdef", 6), 6);
  char out[16] = {};
  EXPECT_EQ(b.Get(out, -2, ReceiveBuffer::GetMode::Consume), 0);
  EXPECT_EQ(b.Get(out, 2, ReceiveBuffer::GetMode::Look), 2);
  EXPECT_EQ(b.Start(), 0) << "looking consumes nothing";
  EXPECT_EQ(b.Get(out, 4, ReceiveBuffer::GetMode::Consume), 4);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(b.Start(), 4);
  EXPECT_EQ(Unread(b), "ef");
  // "ef" + 5 bytes would run past the end: the unread bytes move to the front.
  EXPECT_EQ(b.Put("ghijk", 5), 5);
  EXPECT_EQ(b.Start(), 0);
  EXPECT_EQ(Unread(b), "efghijk");
  // Only one byte is free: the rest is dropped and the count says so.
  EXPECT_EQ(b.Put("lmn", 3), 1);
  EXPECT_EQ(Unread(b), "efghijkl");
  EXPECT_EQ(b.FreeBytes(), 0);
  // Taking everything empties the buffer and starts it over at 0.
  EXPECT_EQ(b.Get(out, 99, ReceiveBuffer::GetMode::Consume), 8);
  EXPECT_EQ(b.UsedBytes(), 0);
  EXPECT_EQ(b.Start(), 0);
}

TEST(ReceiveBuffer, FindInBufferCountsFromTheFirstUnreadByte) {
  ReceiveBuffer b(16);
  b.Put("ab\ncd\n", 6);
  struct Case {
    int Consume;
    int Want;
  } cases[] = {{0, 3}, {1, 2}, {1, 1}, {1, 3}, {3, -1}};
  char out[16];
  for (const Case& tc : cases) {
    b.Get(out, tc.Consume, ReceiveBuffer::GetMode::Consume);
    EXPECT_EQ(b.FindInBuffer('\n'), tc.Want) << "after consuming " << tc.Consume << " more";
  }
  b.Put("x", 1);
  b.Clear();
  EXPECT_EQ(b.UsedBytes(), 0);
  EXPECT_EQ(b.FindInBuffer('x'), -1);
}

}  // namespace
