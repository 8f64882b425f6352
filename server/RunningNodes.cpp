/*
 * Keeps the list of running nodes as a text file, one line each with node number, process id and
 * start value, and tells whether a listed process still runs. Saving writes a work file and
 * renames it over the list, so a failed write leaves the old list in place. Separately, a node's
 * record in a shared file can be emptied.
 */
#include "server/RunningNodes.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/FileSystem.h"
#include "platform/OpenMode.h"
#include "platform/Process.h"
#include "runtime/FileObject.h"
#include "runtime/UseronRecord.h"

std::map<int, RunningNode> RunningNodesFile::Load() const {
  std::map<int, RunningNode> nodes;
  std::ifstream in(Path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int node = 0;
    RunningNode n;
    // Lines that do not parse or have a number below 1 are skipped; of two lines for one node the
    // later wins.
    if (fields >> node >> n.Pid >> n.Start && node > 0 && n.Pid > 0) nodes[node] = n;
  }
  return nodes;
}

bool RunningNodesFile::Save(const std::map<int, RunningNode>& nodes) const {
  if (Path.empty()) return true;
  std::string text;
  for (const auto& [node, n] : nodes)
    text += std::to_string(node) + " " + std::to_string(n.Pid) + " " + std::to_string(n.Start) + "\n";
  const std::string work = Path + ".$$$";
  {
    std::ofstream out(work, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      RemoveFile(work);
      return false;
    }
  }
  if (std::rename(work.c_str(), Path.c_str()) != 0) {
    RemoveFile(work);
    return false;
  }
  return true;
}

// A process id can be reused by a new process, so the start value must match too; 0 counts as not
// running.
bool StillRunning(const RunningNode& node) { return node.Start != 0 && ProcessStartTicks(node.Pid) == node.Start; }

bool ClearUseronRecord(const std::string& path, int node) {
  if (node < 1 || !PathExists(path)) return true;
  tFile F;
  F.Assign(path);
  F.FileMode = kModeReadWriteShared;
  if (!F.Open(int32_t(sizeof(UseronRecord)))) return false;
  bool ok = true;
  // Node n has record n - 1; a file too short to hold it has nothing to clear, which is success.
  if (F.FileSize() >= node) {
    UseronRecord r{};
    F.Seek(node - 1);
    if (F.BlockRead(&r, 1) == 1) {
      EmptyUseronRecord(r);
      F.Seek(node - 1);
      ok = F.BlockWrite(&r, 1) == 1;
    }
  }
  ok = F.IOResult() == 0 && ok;
  F.Close();
  return ok;
}
