// The telnet nodes a server has running, kept on disk so that a server
// started after a crash (kill -9, power cut of the server alone) knows which
// node numbers are still in use: the nodes run in sessions of their own and
// outlive the server that started them. The file "telnodes.qor" in the
// system directory holds one line per running node, "node pid start", where
// start is the process's start time (Process.h), so that a reused process
// id is never taken for the node. It is rewritten whole (a work file renamed
// over it) at every start and end of a node.
//
// At start the server takes the numbers of the listed nodes that still run
// as held, until those nodes end; for listed nodes that are gone it empties
// their record in useron.bbs (a node that dies without ending its call
// leaves its caller there), and its number is free again.
#pragma once

#include <cstdint>
#include <map>
#include <string>

inline constexpr char kRunningNodesFile[] = "telnodes.qor";

struct RunningNode {
  int Pid = 0;
  uint64_t Start = 0;  // ProcessStartTicks
};

class RunningNodesFile {
 public:
  RunningNodesFile() = default;
  explicit RunningNodesFile(std::string path) : Path(std::move(path)) {}
  bool Enabled() const { return !Path.empty(); }
  // The nodes listed, by number; a line that does not read is left out.
  std::map<int, RunningNode> Load() const;
  // Writes the list; false when it could not be written.
  bool Save(const std::map<int, RunningNode>& nodes) const;

 private:
  std::string Path;
};

// Whether the process of node still runs.
bool StillRunning(const RunningNode& node);

// Empties record node of useron.bbs (path) as a node does at the end of its
// call; a missing file or record needs nothing.
bool ClearUseronRecord(const std::string& path, int node);
