// The server's console without a terminal: a warning that would wait for a
// key on a terminal becomes a log line and returns at once.
#include "server/ServerConsole.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "server/ServerState.h"

namespace {

TEST(ServerConsole, HeadlessWarningDoesNotWaitForAKey) {
  Flags().Headless = true;
  testing::internal::CaptureStdout();
  auto done = std::async(std::launch::async, [] {
    ServerWarningBox(" WARNING! ", "QORBBS environment not found, QorBBS may not function properly!");
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("!  WARNING! : QORBBS environment not found"), std::string::npos) << out;
}

}  // namespace
