// The telnet gateway.
#include "server/TelnetGateway.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "net/SocketFunctions.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "runtime/Config.h"
#include "runtime/FileLayers.h"
#include "runtime/FileUtil.h"
#include "runtime/SystemLog.h"

namespace {
constexpr int kSessionTableSize = 250;
}

std::string NodeProgramPath(const TelnetRecord& record) {
  return AddSeparator(record.BbsDirectory.Get()) + kNodeProgramName;
}

std::string NodeWorkDir(const std::string& workDirTemplate, int node) {
  std::string dir = AddSeparator(workDirTemplate);
  const std::string number = std::to_string(node);
  for (size_t at = dir.find("*N"); at != std::string::npos; at = dir.find("*N", at + number.size()))
    dir.replace(at, 2, number);
  return dir;
}

std::string NodeParameters(int socket, int node, const std::string& ipAddress, bool qorMonOnTelnet) {
  std::string p = "-C3 -XC -XT -B65529 -H" + std::to_string(socket) + " -N" + std::to_string(node) + " -XI" +
                  ipAddress + " ";
  // The address already ends in a blank and this switch brings its own, so two blanks stand before
  // -XM; SplitParameters drops the empty piece between them.
  if (qorMonOnTelnet) p += " -XM";
  return p;
}

// There is no quoting, so a value containing a blank would become two arguments. "a  b" gives "a"
// at 0, nothing at 2, where the second blank stands, and "b" at 3.
std::vector<std::string> SplitParameters(const std::string& parameters) {
  std::vector<std::string> argv;
  size_t at = 0;
  while (at < parameters.size()) {
    size_t end = parameters.find(' ', at);
    if (end == std::string::npos) end = parameters.size();
    if (end > at) argv.push_back(parameters.substr(at, end - at));
    at = end + 1;
  }
  return argv;
}

void ReadTelnetRecord(TelnetRecord& record) {
  std::unique_ptr<tFile> F;
  OpenFile(F, DataFileName("telnet.qor"), 1, kModeReadDenyWrite, CreateIfMissing::No, FatalOnError::Yes);
  // The bytes go straight into the struct, so the layout of TelnetRecord must stay that of the
  // file.
  ReadRecords(*F, &record, int32_t(sizeof record));
  CloseFile(F);
}

// A negative count becomes an empty range, from which Claim gives 0 at once; 1000 becomes 250.
TelnetNodeNumbers::TelnetNodeNumbers(int startNode, int count)
    : StartNode(startNode), InUse(size_t(std::clamp(count, 0, kSessionTableSize)), false) {}

// Belongs before the first Claim, because it marks numbers as used without checking whether a
// caller already holds them.
int TelnetNodeNumbers::Restore(RunningNodesFile file, std::string useron) {
  std::lock_guard<std::mutex> hold(Lock);
  File = std::move(file);
  Useron = std::move(useron);
  for (const auto& [node, n] : File.Load()) {
    const int i = node - StartNode;
    if (StillRunning(n) && i >= 0 && i < int(InUse.size())) {
      InUse[size_t(i)] = true;
      Nodes[node] = n;
      // Also kept apart from Nodes, since no session waits for these and Claim has to look for
      // their end itself.
      Earlier[node] = n;
    } else if (!StillRunning(n)) {
      ClearUseronRecord(Useron, node);
    }
  }
  // Rewrites the list without the nodes that are gone.
  Save();
  return int(Earlier.size());
}

// Earlier nodes are not our children: their end shows only as a process
// that no longer runs. One that died without ending its call leaves its
// record, which is emptied with it.
void TelnetNodeNumbers::FreeEndedEarlierNodes() {
  // Runs with Lock already held by Claim; the mutex is not recursive, so neither this nor Save may
  // take it.
  bool changed = false;
  for (auto it = Earlier.begin(); it != Earlier.end();) {
    if (StillRunning(it->second)) {
      ++it;
      continue;
    }
    // The old record is emptied before the number becomes free, so a new caller's node never meets
    // it.
    ClearUseronRecord(Useron, it->first);
    const int i = it->first - StartNode;
    if (i >= 0 && i < int(InUse.size())) InUse[size_t(i)] = false;
    Nodes.erase(it->first);
    it = Earlier.erase(it);
    changed = true;
  }
  if (changed) Save();
}

bool TelnetNodeNumbers::Save() { return !File.Enabled() || File.Save(Nodes); }

int TelnetNodeNumbers::Claim() {
  std::lock_guard<std::mutex> hold(Lock);
  // Ended earlier nodes are noticed only here, so their numbers come back with the next claim and
  // not before.
  if (!Earlier.empty()) FreeEndedEarlierNodes();
  auto free = std::find(InUse.begin(), InUse.end(), false);
  if (free == InUse.end()) return 0;
  *free = true;
  // With StartNode 3 and the first free flag at index 1 the number is 4.
  return StartNode + int(free - InUse.begin());
}

void TelnetNodeNumbers::Running(int node, int pid) {
  std::lock_guard<std::mutex> hold(Lock);
  if (!File.Enabled()) return;
  // The start time is stored beside the pid because the system can give the same pid to another
  // process later.
  Nodes[node] = RunningNode{pid, ProcessStartTicks(pid)};
  Save();
}

void TelnetNodeNumbers::Release(int node) {
  std::lock_guard<std::mutex> hold(Lock);
  int i = node - StartNode;
  if (i >= 0 && i < int(InUse.size())) InUse[size_t(i)] = false;
  // The file is written only if the node was listed; a call whose node never started has no entry.
  if (Nodes.erase(node) > 0) Save();
}

int TelnetNodeNumbers::Held() const {
  std::lock_guard<std::mutex> hold(Lock);
  return int(std::count(InUse.begin(), InUse.end(), true));
}

TelnetGateway::TelnetGateway(const TelnetRecord& record, bool qorMonOnTelnet)
    : Record(record), QorMonOnTelnet(qorMonOnTelnet), NodeNumbers(record.StartNode, record.MaxSessions) {}

void TelnetGateway::Write(char type, const std::string& message) const {
  if (Log)
    Log(type, message);
  else
    LogEntry(type, message);
}

int TelnetGateway::ServeCall(const TelnetCall& call, SocketHandle& socket, const std::function<bool()>& stop) {
  const std::string tag = std::string(kTelnetLogTag) + "[" + call.IpAddress + "] ";
  const std::string node = "Node " + std::to_string(call.Node);
  const std::string program = NodeProgramPath(Record);
  // The node's working directory is made with its parents when missing; a
  // node is never started somewhere else instead.
  const std::string workDir = NodeWorkDir(Record.WorkDirTemplate.Get(), call.Node);
  if (!workDir.empty() && !IsDirectory(workDir) && (!MakeDirectoryPath(workDir) || !IsDirectory(workDir))) {
    Write('!', tag + node + ": unable to create its work directory " + workDir + ", call refused");
    return -1;
  }
  // The size less one leaves out the terminating NUL. The banner follows the directory check, so a
  // caller refused there receives nothing.
  SockSend(socket.Get(), kConnectBanner, int(sizeof kConnectBanner - 1), 0);

  // The node reads and writes the socket as an ordinary blocking one; the
  // gateway does not touch it again until the node has ended.
  SockSetBlocking(socket.Get(), true);
  ChildSessionRequest request;
  request.Program = program;
  request.Arguments = SplitParameters(NodeParameters(socket.Get(), call.Node, call.IpAddress, QorMonOnTelnet));
  request.WorkDir = workDir;
  // The same descriptor number that -H names in the arguments; the two must agree or the node
  // cannot find its caller.
  request.InheritedDescriptor = socket.Get();
  pid_t pid = -1;
  if (StartChildSession(request, pid) != 0) {
    Write('!', std::string(kTelnetLogTag) + "Error executing \"" + program + "\" from within telnet server");
    return -1;
  }
  // Called on the session's thread before the wait, so a slow handler delays noticing the node's
  // end.
  if (NodeStarted) NodeStarted(call, pid);

  ChildEnd end = stop ? WaitForChild(pid, stop) : WaitForChild(pid);
  // Running can come back here only when stop() turned true. The shutdown acts on the connection
  // itself, so it reaches the node although that has its own descriptor.
  if (end.How == ChildEnd::Kind::Running) {
    SockShutdown(socket.Get(), SHUT_RDWR);
    // The second wait is bounded to two seconds, so a node that ignores the hang-up cannot hold
    // the server's shutdown.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    end = WaitForChild(pid, [until] { return std::chrono::steady_clock::now() >= until; });
  }
  switch (end.How) {
    case ChildEnd::Kind::Exited:
      Write('>', tag + node + " ended with exit code " + std::to_string(end.Code));
      break;
    case ChildEnd::Kind::Signaled:
      Write('!', tag + node + " was ended by signal " + std::to_string(end.Code));
      break;
    case ChildEnd::Kind::Running:
      Write('!', tag + node + " still runs at shutdown; its call was cut off");
      break;
    case ChildEnd::Kind::Lost:
      Write('!', tag + node + " ran, but its end could not be learnt (error " + std::to_string(end.Code) + ")");
      break;
  }
  return end.ResultCode();
}
