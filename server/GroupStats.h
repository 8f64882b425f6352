// Read, write and denial counters per group in nwsgroup.sta, and the -STAT
// report built from them. Every update (read, change, write of one record)
// runs under one process-wide lock, so sessions never lose each other's
// counts.
#pragma once

#include <cstdint>
#include <string>

struct GroupCounts {
  int32_t Read = 0, Write = 0, Deny = 0;
};

// The counters of Name in the file Path; all 0 when the file or the group is missing.
GroupCounts GetGroupStats(const std::string& Path, const std::string& Name);
// Stores the counters of Name, creating the file (with its header record)
// or the group's record when missing. Names are compared trimmed and
// upper-cased, as far as the record holds them (100 characters), so a
// longer name keeps using its one record.
void PutGroupStats(const std::string& Path, const std::string& Name, const GroupCounts& Counts);

// One more write or denial of Name in the system's nwsgroup.sta, and Reads
// more reads at once (a session counts a batch's reads together).
void CountWrite(const std::string& Name);
void CountDeny(const std::string& Name);
void CountReads(const std::string& Name, int32_t Reads);

// The -STAT report: nwsstat.txt from nwsgroup.sta, both in the current
// directory. Console lines go to Show. False when nwsgroup.sta cannot be
// opened ("Unable to open: nwsgroup.sta" shown, no report made).
bool WriteStatisticsReport(const std::string& Directory, void (*Show)(const std::string& Line));
