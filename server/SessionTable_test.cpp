// The session table: claims and counters under one lock, limits that hold
// in a burst, the table's size, and entries that are reused only after
// their thread has ended.
#include "server/SessionTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

ClaimRequest Request(ServiceKind kind, const std::string& ip, int limit, int perAddress = 0) {
  return ClaimRequest{kind, ip, "", "12:00:00", 5, limit, perAddress};
}

TEST(SessionTable, BurstOfClaimsNeverPassesTheLimit) {
  SessionTable t;
  std::atomic<int> claimed{0}, refused{0};
  std::vector<std::thread> accept;
  for (int a = 0; a < 8; ++a)
    accept.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        int entry;
        std::unique_ptr<tWorkThread> old;
        if (t.Claim(Request(ServiceKind::Ident, "10.0.0.1", 50), entry, old) == ClaimResult::Claimed)
          ++claimed;
        else
          ++refused;
      }
    });
  for (auto& th : accept) th.join();
  EXPECT_EQ(claimed, 50);
  EXPECT_EQ(refused, 110);
  SessionCounters c = t.Counters();
  EXPECT_EQ(c.CurrentConnections, 50);
  EXPECT_EQ(c.TotalConnections, 50);
  EXPECT_EQ(c.Count[int(ServiceKind::Ident)], 50);
}

TEST(SessionTable, TableFullServiceLimitAndAddressCap) {
  SessionTable t;
  int entry;
  std::unique_ptr<tWorkThread> old;
  for (int i = 1; i <= 250; ++i) {
    ASSERT_EQ(t.Claim(Request(i % 2 ? ServiceKind::Telnet : ServiceKind::News, "10.0.0." + std::to_string(i), 1000),
                      entry, old),
              ClaimResult::Claimed);
    EXPECT_EQ(entry, i);
  }
  // The 251st is refused although each service is under its own limit.
  EXPECT_EQ(t.Claim(Request(ServiceKind::Ident, "10.0.0.9", 200), entry, old), ClaimResult::TableFull);
  EXPECT_EQ(entry, 0);
  EXPECT_EQ(t.FindFreeSlot(), 0);

  SessionTable u;
  ASSERT_EQ(u.Claim(Request(ServiceKind::Telnet, "10.0.0.1", 1), entry, old), ClaimResult::Claimed);
  EXPECT_EQ(u.Claim(Request(ServiceKind::Telnet, "10.0.0.2", 1), entry, old), ClaimResult::ServiceLimit);
  EXPECT_EQ(u.Claim(Request(ServiceKind::Ident, "10.0.0.3", 200, 2), entry, old), ClaimResult::Claimed);
  EXPECT_EQ(u.Claim(Request(ServiceKind::Ident, "10.0.0.3", 200, 2), entry, old), ClaimResult::Claimed);
  EXPECT_EQ(u.Claim(Request(ServiceKind::Ident, "10.0.0.3", 200, 2), entry, old), ClaimResult::AddressLimit);
  EXPECT_EQ(u.Claim(Request(ServiceKind::Ident, "10.0.0.4", 200, 2), entry, old), ClaimResult::Claimed);
  u.CountRefused();
  EXPECT_EQ(u.Counters().RefusedConnections, 1);
}

TEST(SessionTable, ReleaseFreesTheLowestEntryAndLowersTheCounts) {
  SessionTable t;
  int a, b, c;
  std::unique_ptr<tWorkThread> old;
  t.Claim(Request(ServiceKind::Ident, "10.0.0.1", 10), a, old);
  t.Claim(Request(ServiceKind::Ident, "10.0.0.2", 10), b, old);
  t.Claim(Request(ServiceKind::Telnet, "10.0.0.3", 10), c, old);
  std::vector<SessionView> rows = t.InUse(1, 10);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].HostName, "10.0.0.2");  // the dotted address until a name is known
  t.SetHostName(b, "host.example");
  EXPECT_EQ(t.InUse(2, 2)[0].HostName, "host.example");
  t.ReleaseSlot(a);
  t.ReleaseSlot(a);  // twice does not count twice
  SessionCounters n = t.Counters();
  EXPECT_EQ(n.CurrentConnections, 2);
  EXPECT_EQ(n.TotalConnections, 3);
  EXPECT_EQ(n.Count[int(ServiceKind::Ident)], 1);
  EXPECT_EQ(t.FindFreeSlot(), 1);
  t.SetHostName(a, "late name");  // a lookup finishing after the end does not revive it
  EXPECT_EQ(t.FindFreeSlot(), 1);
}

// A session's thread stays with its entry until the entry is claimed
// again; the claim hands it over, and waiting for it is safe then.
TEST(SessionTable, ReclaimHandsTheOldThreadOverAfterItsEnd) {
  SessionTable t;
  int entry;
  std::unique_ptr<tWorkThread> old;
  ASSERT_EQ(t.Claim(Request(ServiceKind::Ident, "10.0.0.1", 10), entry, old), ClaimResult::Claimed);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(t.StartSession(entry, [&] {
    ran = true;
    t.ReleaseSlot(entry);
  }));
  while (t.FindFreeSlot() != 1) std::this_thread::yield();
  int again;
  ASSERT_EQ(t.Claim(Request(ServiceKind::Ident, "10.0.0.2", 10), again, old), ClaimResult::Claimed);
  EXPECT_EQ(again, entry);
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->Started());
  old.reset();  // joins
  EXPECT_TRUE(ran);
}

}  // namespace
