// The telnet gateway: every telnet caller gets a BBS node. The service hands
// each accepted caller a node number, greets it with the connect banner,
// starts the node program with the connected socket and waits until the node
// ends; then the server closes the socket and the number is free again.
// Callers beyond the limit get "BUSY". The gateway negotiates no telnet
// options of its own; apart from the banner everything on the connection is
// the node program's.
//
// A node number is the lowest free one of the telnet range (StartNode up to
// StartNode + MaxSessions - 1), whatever entry of the connection table the
// caller has: the table is shared with the other services, so its entry
// numbers say nothing about the telnet range.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/SocketHandle.h"
#include "platform/ChildSession.h"
#include "server/RunningNodes.h"
#include "server/TelnetRecord.h"

constexpr char kConnectBanner[] = "CONNECT 115200/TELNET\n\r\n\r";
constexpr char kBusyReply[] = "BUSY\n\r";
constexpr char kTelnetLogTag[] = "[TELSRV ] ";

// The node program: BbsDirectory with its separator, then "QORBBS.EXE".
std::string NodeProgramPath(const TelnetRecord& record);
// The node's working directory with its final separator; every "*N" of the
// template is the node number.
std::string NodeWorkDir(const std::string& workDirTemplate, int node);
// The node's switches, ending in the caller's address and a blank (and
// " -XM" after that when the monitor is enabled on telnet nodes).
std::string NodeParameters(int socket, int node, const std::string& ipAddress, bool qorMonOnTelnet);
// The parameters as the node's argv: split on blanks, empty pieces dropped.
std::vector<std::string> SplitParameters(const std::string& parameters);

// Reads telnet.qor through the data-file name table; a missing file ends
// the program through the file-error report.
void ReadTelnetRecord(TelnetRecord& record);

// The numbers of the telnet range, each held by at most one caller, and by
// the nodes an earlier server left running (RunningNodes.h) until they end.
class TelnetNodeNumbers {
 public:
  // The range StartNode .. StartNode + count - 1 (count at most 250, the
  // size of the connection table).
  TelnetNodeNumbers(int startNode, int count);
  // Keeps the running nodes in file, and takes over the ones an earlier
  // server listed there: those still running hold their numbers, the
  // records of those gone are emptied in useron (the useron.bbs path).
  // Returns how many still run.
  int Restore(RunningNodesFile file, std::string useron);
  // The lowest free number, now held; 0 when all are held.
  int Claim();
  // The node of a claimed number runs as process pid.
  void Running(int node, int pid);
  void Release(int node);
  int Held() const;

 private:
  void FreeEndedEarlierNodes();
  bool Save();

  mutable std::mutex Lock;
  int StartNode;
  std::vector<bool> InUse;
  RunningNodesFile File;
  std::string Useron;
  std::map<int, RunningNode> Nodes;    // every running node, ours and earlier ones
  std::map<int, RunningNode> Earlier;  // those an earlier server started
};

// One call from the banner to the end of its node.
struct TelnetCall {
  int Entry = 0;          // connection-table entry
  int Node = 0;           // node number serving the caller
  std::string IpAddress;  // the caller, dotted
};

class TelnetGateway {
 public:
  using LogProc = std::function<void(char Type, const std::string& Message)>;

  TelnetGateway(const TelnetRecord& record, bool qorMonOnTelnet);

  int Port() const { return Record.Port; }
  int MaxSessions() const { return Record.MaxSessions; }
  TelnetNodeNumbers& Nodes() { return NodeNumbers; }

  // Serves one call on the connected socket: banner, node program in its
  // working directory, its end in the log. The socket stays open for its
  // owner to close. When stop() turns true while the node runs (the server
  // shuts down), the call is cut off: the socket is shut down, which ends
  // the node's call, and the node gets a short while to end. Returns the
  // node's result code: exit code, 128 + signal, -1 when it could not be
  // started or its end was not seen.
  int ServeCall(const TelnetCall& call, SocketHandle& socket, const std::function<bool()>& stop = {});

  LogProc Log;  // where the log lines go; the system log when empty
  // Called with the node's process id once it runs (tests and statistics).
  std::function<void(const TelnetCall&, pid_t)> NodeStarted;

 private:
  void Write(char type, const std::string& message) const;
  TelnetRecord Record;
  bool QorMonOnTelnet;
  TelnetNodeNumbers NodeNumbers;
};
