// The table of open connections of qorserv: 250 entries shared by every
// service, with the connection counters. Entries are claimed by the accept
// threads and released by the session threads, all under one lock, so a
// burst of callers can never push a service past its limit: the accept
// thread raises the counts in the same step in which it claims the entry,
// and the session lowers them when it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/WorkThread.h"

enum class ServiceKind : uint8_t { News = 0, Ident = 1, Telnet = 2 };
inline constexpr int kServiceKinds = 3;
inline constexpr int kSessionEntries = 250;

struct SessionEntry {
  ServiceKind Kind = ServiceKind::News;
  std::string HostName;   // the peer's name as shown; empty marks a free entry
  std::string IpAddress;  // dotted address; every log line names the connection by it
  std::string StartTime;  // time of day the connection was accepted, "HH:II:SS"
  int32_t Socket = -1;    // number of the session's socket (shown only; the session owns it)
  int32_t Node = 0;       // telnet: node number; others: 0
  // The session thread; it stays after the session ends and is joined when
  // the entry is claimed next, so an entry never has two threads.
  std::unique_ptr<tWorkThread> Thread;
};

struct SessionCounters {
  int32_t CurrentConnections = 0;  // sessions running now, all services
  int32_t TotalConnections = 0;    // sessions started since the program started
  int32_t RefusedConnections = 0;  // turned away: no entry free or a limit reached
  int32_t Count[kServiceKinds] = {};  // sessions running now, per service
};

// What a claim asks for.
struct ClaimRequest {
  ServiceKind Kind;
  std::string IpAddress;
  std::string HostName;   // shown until the session finds a better one; never empty
  std::string StartTime;
  int32_t Socket = -1;
  int Limit = 0;            // most sessions of this service at once
  int PerAddressLimit = 0;  // most sessions of this service from one address; 0 no cap
};

enum class ClaimResult { Claimed, TableFull, ServiceLimit, AddressLimit };

// One row of the screen's session list.
struct SessionView {
  int Entry = 0;
  ServiceKind Kind = ServiceKind::News;
  std::string HostName, IpAddress, StartTime;
};

class SessionTable {
 public:
  // Empties all entries and counters (start-up; no session may run).
  void Clear();

  // Claims the lowest free entry for a new connection and raises the
  // counters, in one step. Entry is 0 when the claim failed; Old receives
  // the thread record of the entry's previous session (to be joined).
  ClaimResult Claim(const ClaimRequest& Request, int& Entry, std::unique_ptr<tWorkThread>& Old);
  // Gives the entry a new thread record and runs Body on it, under the lock,
  // so the session cannot release its entry before the record is complete.
  bool StartSession(int Entry, std::function<void()> Body);
  // Frees the entry and lowers the running counts (the session's last step).
  void ReleaseSlot(int Entry);
  void CountRefused();
  void SetHostName(int Entry, const std::string& Name);
  void SetNode(int Entry, int32_t Node);

  // Lowest free entry number, or 0 when all are in use.
  int FindFreeSlot();
  SessionCounters Counters();
  // The entries First..Last that are in use.
  std::vector<SessionView> InUse(int First, int Last);
  // Joins the threads of entries whose session has ended.
  void JoinEnded();

 private:
  int FindFreeSlotLocked() const;
  SessionEntry& At(int Entry) { return Entries[size_t(Entry - 1)]; }

  std::mutex Lock;
  SessionEntry Entries[kSessionEntries];
  SessionCounters Totals;
};

// The table of the process. It is never destroyed: sessions that do not end
// within the shutdown wait are cut off by the end of the process.
SessionTable& Sessions();
