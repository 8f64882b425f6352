// The session table and its counters.
#include "server/SessionTable.h"

#include <algorithm>

// Keeps a fixed array of entries and their running totals under one mutex; an empty HostName is
// what makes an entry free. A connection passes through Claim, which checks the limits and fills
// an entry, then StartSession, which puts a thread on it, and at last ReleaseSlot, which lowers
// the counts. The thread object outlives the release and leaves the entry through the next Claim
// or JoinEnded. Public methods take the lock themselves and the mutex is not recursive, so code
// that holds it must use FindFreeSlotLocked.
void SessionTable::Clear() {
  std::lock_guard<std::mutex> hold(Lock);
  for (SessionEntry& e : Entries) e = SessionEntry{};
  Totals = SessionCounters{};
}

int SessionTable::FindFreeSlotLocked() const {
  for (int i = 0; i < kSessionEntries; ++i)
    if (Entries[i].HostName.empty()) return i + 1;
  return 0;
}

int SessionTable::FindFreeSlot() {
  std::lock_guard<std::mutex> hold(Lock);
  return FindFreeSlotLocked();
}

ClaimResult SessionTable::Claim(const ClaimRequest& Request, int& Entry,
                                std::unique_ptr<tWorkThread>& Old) {
  std::lock_guard<std::mutex> hold(Lock);
  Entry = 0;
  const int kind = int(Request.Kind);
  // Every refusal returns before an entry or a counter has changed, so a failed claim needs no
  // undoing.
  if (Totals.Count[kind] >= Request.Limit) return ClaimResult::ServiceLimit;
  if (Request.PerAddressLimit > 0) {
    int fromAddress = int(std::count_if(std::begin(Entries), std::end(Entries), [&](const SessionEntry& e) {
      return !e.HostName.empty() && e.Kind == Request.Kind && e.IpAddress == Request.IpAddress;
    }));
    if (fromAddress >= Request.PerAddressLimit) return ClaimResult::AddressLimit;
  }
  int free = FindFreeSlotLocked();
  if (free == 0) return ClaimResult::TableFull;
  SessionEntry& e = At(free);
  // Handed out instead of destroyed here, because destroying it joins the thread and would hold up
  // the whole table.
  Old = std::move(e.Thread);
  e.Kind = Request.Kind;
  // An empty name would leave the claimed entry looking free, so the address stands in.
  e.HostName = Request.HostName.empty() ? Request.IpAddress : Request.HostName;
  e.IpAddress = Request.IpAddress;
  e.StartTime = Request.StartTime;
  e.Socket = Request.Socket;
  e.Node = 0;
  ++Totals.TotalConnections;
  ++Totals.CurrentConnections;
  ++Totals.Count[kind];
  Entry = free;
  return ClaimResult::Claimed;
}

bool SessionTable::StartSession(int Entry, std::function<void()> Body) {
  std::lock_guard<std::mutex> hold(Lock);
  SessionEntry& e = At(Entry);
  e.Thread = std::make_unique<tWorkThread>();
  return e.Thread->Start(std::move(Body));
}

void SessionTable::ReleaseSlot(int Entry) {
  std::lock_guard<std::mutex> hold(Lock);
  SessionEntry& e = At(Entry);
  if (e.HostName.empty()) return;
  --Totals.CurrentConnections;
  --Totals.Count[int(e.Kind)];
  e.HostName.clear();
  e.IpAddress.clear();
  e.StartTime.clear();
  e.Socket = -1;
  e.Node = 0;
}

void SessionTable::CountRefused() {
  std::lock_guard<std::mutex> hold(Lock);
  ++Totals.RefusedConnections;
}

void SessionTable::SetHostName(int Entry, const std::string& Name) {
  std::lock_guard<std::mutex> hold(Lock);
  SessionEntry& e = At(Entry);
  // A released entry must stay free, and an empty name would free a running one without lowering
  // its counts.
  if (!e.HostName.empty() && !Name.empty()) e.HostName = Name;
}

void SessionTable::SetNode(int Entry, int32_t Node) {
  std::lock_guard<std::mutex> hold(Lock);
  At(Entry).Node = Node;
}

SessionCounters SessionTable::Counters() {
  std::lock_guard<std::mutex> hold(Lock);
  return Totals;
}

std::vector<SessionView> SessionTable::InUse(int First, int Last) {
  std::lock_guard<std::mutex> hold(Lock);
  std::vector<SessionView> rows;
  // The range is clipped to the table: 0 to 999 walks entries 1 to 250.
  for (int i = std::max(First, 1); i <= std::min(Last, kSessionEntries); ++i) {
    const SessionEntry& e = At(i);
    if (!e.HostName.empty()) rows.push_back({i, e.Kind, e.HostName, e.IpAddress, e.StartTime});
  }
  return rows;
}

void SessionTable::JoinEnded() {
  // Collected under the lock but joined after it is dropped, so other sessions can go on
  // meanwhile.
  std::vector<std::unique_ptr<tWorkThread>> ended;
  {
    std::lock_guard<std::mutex> hold(Lock);
    for (SessionEntry& e : Entries)
      if (e.HostName.empty() && e.Thread) ended.push_back(std::move(e.Thread));
  }
  ended.clear();  // joins each
}

SessionTable& Sessions() {
  static SessionTable* table = new SessionTable;
  return *table;
}
