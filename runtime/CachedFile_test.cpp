// Small files held in memory while unchanged on disk, and the lookup scope
// that lets a toss reuse a file's stat() for a tenth of a second.
#include "runtime/CachedFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "tests/support/TempDir.h"

namespace {

TEST(CachedFile, FollowsTheFileOnDisk) {
  TempDir dir;
  tCachedFile cache;
  // Held for the whole test, as Refresh and Bytes require of their callers.
  std::lock_guard<std::mutex> hold(cache.Lock());
  const std::string name = dir.File("areas.dat");
  struct Step {
    const char* what;
    const char* content;  // nullptr: remove the file
    tCachedFile::State want;
    std::string bytes;
  } steps[] = {
      {"missing", nullptr, tCachedFile::State::Missing, ""},
      {"created", "abcd", tCachedFile::State::Cached, "abcd"},
      {"rewritten, same size", "wxyz", tCachedFile::State::Cached, "wxyz"},
      {"grown", "wxyz12", tCachedFile::State::Cached, "wxyz12"},
      {"removed", nullptr, tCachedFile::State::Missing, ""},
      {"created again", "new", tCachedFile::State::Cached, "new"},
  };
  // The steps share one cache and build on each other. From "abcd" to "wxyz" the file is rewritten
  // in place with the same size, so only its change times can tell Refresh to read again.
  for (const Step& s : steps) {
    if (s.content) {
      FILE* f = std::fopen(name.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(s.content, f);
      std::fclose(f);
    } else {
      std::remove(name.c_str());
    }
    EXPECT_EQ(cache.Refresh(name), s.want) << s.what;
    // A missing file must also empty the copy, or the old bytes would outlive the removal.
    EXPECT_EQ(cache.Bytes(), s.bytes) << s.what;
  }
}

TEST(LookupScope, StampsReusedForTheirTimeOnly) {
  TempDir dir;
  const std::string name = dir.File("users.dat");
  dir.Write("users.dat", "1");
  FileStamp stamp;
  {
    tLookupScope scope(100);
    ASSERT_TRUE(StampOfInScope(name, stamp));
    EXPECT_EQ(stamp.Size, 1);
    // Written without ForgetStamps, so the remembered size of 1 has to come back.
    dir.Write("users.dat", "12");
    ASSERT_TRUE(StampOfInScope(name, stamp));
    EXPECT_EQ(stamp.Size, 1) << "within the reuse time the first stat stands";
    // Drops the remembered stamp. The next lookup calls stat() again and starts a new 100 ms.
    ForgetStamps();
    ASSERT_TRUE(StampOfInScope(name, stamp));
    EXPECT_EQ(stamp.Size, 2) << "after a write of our own";
    dir.Write("users.dat", "123");
    // 150 ms is past the scope's 100, so the entry is too old and is taken afresh.
    usleep(150 * 1000);
    ASSERT_TRUE(StampOfInScope(name, stamp));
    EXPECT_EQ(stamp.Size, 3) << "after the reuse time";
  }
  dir.Write("users.dat", "1234");
  ASSERT_TRUE(StampOfInScope(name, stamp));
  EXPECT_EQ(stamp.Size, 4) << "without a scope every call looks";
}

}  // namespace
