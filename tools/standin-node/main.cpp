// standin-node: a stand-in for the BBS node program. The telnet gateway
// starts it for a caller with the node switches; it greets the caller on the
// socket it was given, echoes the caller's lines, refuses every telnet
// option, keeps its record in useron.bbs, takes the messages and force-down
// requests that the monitor drops for it, and with -XM lets a monitor watch
// and type on its screen. See README.md beside this file.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "net/AddressConnect.h"
#include "net/SocketFunctions.h"
#include "net/SocketHandle.h"
#include "net/TcpClient.h"
#include "platform/Environment.h"
#include "runtime/Config.h"
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"
#include "tools/standin-node/MonitorLink.h"
#include "tools/standin-node/NodeFiles.h"
#include "tools/standin-node/TelnetInput.h"

namespace {

// Serves one caller from a single thread: a poll loop waits on the caller's socket, the monitor's
// listening port and the connected monitor, and looks for dropped files between rounds. Lines from
// the caller and lines finished by the monitor's keys go through the same handler. Text sent to
// the caller is also written to an in-memory screen, from which the monitor gets its updates. A
// shared flag ends the loop, and the exit code then carries the errorlevel. The switches must be
// parsed and the start recorded before the node runs.
constexpr int kDefaultMonitorStartPort = 8999;
constexpr int kPollMs = 250;
// Two poll rounds of 250 ms make up one file check on a busy connection.
constexpr int kFileCheckMs = 500;

struct NodeOptions {
  // -1 means not given, since 0 is a valid descriptor.
  int Socket = -1;        // -H
  int Node = 0;           // -N
  std::string CallerIp;   // -XI
  bool Monitor = false;   // -XM
  long Baud = 0;          // -B
  std::vector<std::string> Other;  // the switches the stand-in passes over
};

// Accepts plain digits only, so signs and spaces fail. The limit of nine digits keeps strtol from
// overflowing. The value is stored even when it is out of range, so use it only after a true
// result.
bool ParseNumber(const std::string& text, long min, long max, long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
  value = std::strtol(text.c_str(), nullptr, 10);
  return value >= min && value <= max;
}

// Switches match in either letter case and start with - or /. One with a bad number, such as -N0,
// lands in Other and leaves its default, so the call fails only when the socket or node is still
// unset at the end. A repeated switch overrides the earlier one.
std::optional<NodeOptions> ParseOptions(int argc, char** argv) {
  NodeOptions o;
  long n = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string up = UpperCase437(a);
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) {
      o.Other.push_back(a);
    } else if (up.rfind("-XI", 0) == 0 || up.rfind("/XI", 0) == 0) {
      // The value is cut from the text as given, not from the upper-case copy used for matching.
      o.CallerIp = a.substr(3);
    } else if (up.substr(1) == "XM") {
      o.Monitor = true;
    } else if (up[1] == 'H' && ParseNumber(a.substr(2), 0, INT_MAX, n)) {
      o.Socket = int(n);
    } else if (up[1] == 'N' && ParseNumber(a.substr(2), 1, 65535, n)) {
      o.Node = int(n);
    } else if (up[1] == 'B' && ParseNumber(a.substr(2), 0, 65535, n)) {
      o.Baud = n;
    } else {
      o.Other.push_back(a);
    }
  }
  if (o.Socket < 0 || o.Node <= 0) return std::nullopt;
  return o;
}

std::string Describe(int fd) {
  char target[512];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  return n > 0 ? std::string(target, size_t(n)) : std::string("?");
}

// What the node was given, for whoever checks the contract: written to
// "standin-node<N>.txt" in the working directory before the node opens
// anything of its own.
void RecordStart(int argc, char** argv, const NodeOptions& o) {
  std::string text = "pid " + std::to_string(::getpid()) + "\n";
  text += "session " + std::string(::getsid(0) == ::getpid() ? "own" : "inherited") + "\n";
  char cwd[4096];
  text += "cwd " + std::string(::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  for (int i = 0; i < argc; ++i) text += "argv " + std::string(argv[i]) + "\n";
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      int fd = std::atoi(e->d_name);
      if (fd == ::dirfd(d)) continue;
      text += "fd " + std::to_string(fd) + " " + Describe(fd) + "\n";
    }
    ::closedir(d);
  }
  int flags = ::fcntl(o.Socket, F_GETFL);
  text += "socket " + std::to_string(o.Socket) + (flags >= 0 && (flags & O_NONBLOCK) ? " non-blocking" : " blocking");
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(o.Socket, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
    // Port at the same offset in both families.
    const uint16_t port = reinterpret_cast<const sockaddr_in*>(&peer)->sin_port;
    text += " peer " + SocketAddressText(reinterpret_cast<const sockaddr*>(&peer)) + ":" + std::to_string(ntohs(port));
  }
  text += "\n";
  std::string name = "standin-node" + std::to_string(o.Node) + ".txt";
  std::ofstream(name + ".new", std::ios::binary) << text;
  std::rename((name + ".new").c_str(), name.c_str());
}

std::string TimeText() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &t);
  return buf;
}

// Holds the state of one call. Ended is set wherever the call must stop, even deep inside a send,
// and the loops test it. Without a BBS configuration Status stays empty and SemDir unset, so code
// that uses them checks first.
class StandInNode {
 public:
  explicit StandInNode(const NodeOptions& o) : Options(o), Caller(o.Socket) {}

  int Run();

 private:
  void SendCaller(const std::string& text);
  void Prompt() { SendCaller("> "); }
  // Handles one line from the caller or typed on the monitor; false ends the call.
  bool Line(const std::string& line);
  void CheckFiles();
  void OpenMonitorPort();
  void AcceptMonitor();
  void MonitorInput();
  void SendMonitor(const std::string& bytes);
  // The accepted and started flags keep their old values here; AcceptMonitor sets them afresh for
  // the next monitor.
  void DropMonitor() { MonitorPeer.Reset(); }
  void ShowScreenToMonitor();
  void UpdateMonitor();

  NodeOptions Options;
  SocketHandle Caller;
  TelnetInput Input;
  bool Ended = false;
  int ExitCode = 0;
  bool HaveBbs = false;
  std::string SemDir;
  std::optional<NodeStatusFile> Status;

  NodeScreen Screen;
  SocketHandle MonitorListener;
  SocketHandle MonitorPeer;
  MonitorPacketReader MonitorPackets;
  bool MonitorAccepted = false;  // password given (or none asked)
  bool MonitorStarted = false;   // the monitor has sent its start packet
  bool ExtendedKeyNext = false;  // a key 0 came: the next key is a scan code
};

// Sends in a loop because a send may take only part of the text. A failed send does not return an
// error but sets Ended, after which later calls send nothing. The text still reaches the screen
// and the monitor.
void StandInNode::SendCaller(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && !Ended) {
    int n = SockSend(Caller.Get(), text.data() + at, int(text.size() - at), 0);
    if (n <= 0) {
      if (n < 0 && SockErrorNo() == EINTR) continue;
      Ended = true;  // the caller has gone
      break;
    }
    at += size_t(n);
  }
  Screen.Write(text);
  UpdateMonitor();
}

bool StandInNode::Line(const std::string& line) {
  std::string up = UpperCase437(line);
  if (up == "QUIT" || up == "BYE") {
    SendCaller("Goodbye.\r\n");
    return false;
  }
  long level = 0;
  // "EXIT 7" ends the call with code 7, while "EXIT 256" is out of range and is echoed like
  // ordinary text.
  if (up.rfind("EXIT ", 0) == 0 && ParseNumber(up.substr(5), 0, 255, level)) {
    SendCaller("Ending with errorlevel " + std::to_string(level) + ".\r\n");
    ExitCode = int(level);
    return false;
  }
  SendCaller("You typed: " + line + "\r\n");
  Prompt();
  return true;
}

// Picks up a waiting message first and the force-down second, so a caller sees the message before
// the node goes down.
void StandInNode::CheckFiles() {
  if (!HaveBbs) return;
  std::vector<std::string> lines;
  if (TakeNodeMessage(SemDir, Options.Node, lines)) {
    std::string text = "\r\n*** Message from the sysop ***\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    SendCaller(text + "*** End of message ***\r\n");
    Prompt();
  }
  int level = TakeForceDown(SemDir, Options.Node);
  // 0 is a valid errorlevel; a negative result means there is no request.
  if (level >= 0) {
    // The notice must go out before Ended is set, as SendCaller sends nothing afterwards.
    SendCaller("\r\nThe sysop has taken this node down.\r\n");
    ExitCode = level;
    Ended = true;
  }
}

// The port is the start port plus the node number, so node 1 listens on 9000 by default. A port
// that cannot be opened costs only the monitor; the call goes on.
void StandInNode::OpenMonitorPort() {
  int start = kDefaultMonitorStartPort;
  long v = 0;
  if (ParseNumber(GetEnvironment("QOR_MONITOR_START_PORT"), 0, 65535, v)) start = int(v);
  int s = SockSocket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return;
  MonitorListener.Reset(s);
  const int on = 1;
  SockSetOption(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Bound to the loopback address, so only programs on this machine can connect.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(start + Options.Node));
  // The sum is tested before the bind, because the cast to 16 bits above would wrap 65536 to port
  // 0.
  if (start + Options.Node > 65535 || SockBind(s, a) != 0 || SockListen(s, 1) != 0) {
    std::fprintf(stderr, "standin-node: monitor port %d cannot be opened\n", start + Options.Node);
    MonitorListener.Reset();
    return;
  }
  // Keeps the accept from stalling the caller when a connection vanishes between poll and accept.
  SockSetBlocking(s, false);
}

void StandInNode::AcceptMonitor() {
  int s = SockAccept(MonitorListener.Get(), nullptr, nullptr);
  if (s < 0) return;
  if (MonitorPeer.Valid()) {  // one monitor at a time
    // A second monitor is accepted and closed at once, so it does not hang in the queue and keep
    // poll waking.
    SockClose(s);
    return;
  }
  MonitorPeer.Reset(s);
  // A fresh reader drops any half packet left by the previous monitor.
  MonitorPackets = MonitorPacketReader();
  MonitorStarted = false;
  ExtendedKeyNext = false;
  // The configuration is read only when one was loaded; without it no password is asked.
  MonitorAccepted = !HaveBbs || Config().MonitorPassword.Get().empty();
  if (!MonitorAccepted) SendMonitor(AskPasswordPacket());
}

// Continues after partial sends. DropMonitor makes the handle invalid, which ends the loop, so
// callers must expect the monitor to be gone on return.
void StandInNode::SendMonitor(const std::string& bytes) {
  size_t at = 0;
  while (MonitorPeer.Valid() && at < bytes.size()) {
    int n = SockSend(MonitorPeer.Get(), bytes.data() + at, int(bytes.size() - at), 0);
    if (n > 0) {
      at += size_t(n);
    } else if (n < 0 && (SockErrorNo() == kSockWouldBlock || SockErrorNo() == EINTR)) {
      // A monitor that stops reading is let go rather than holding up the caller.
      if (!SockWaitWritable(MonitorPeer.Get(), 1000)) DropMonitor();
    } else {
      DropMonitor();
    }
  }
}

void StandInNode::ShowScreenToMonitor() {
  bool scrolled = false;
  // The changed rows are taken and thrown away, since the full image below already covers them.
  Screen.TakeChangedRows(scrolled);
  SendMonitor(ScreenImagePacket(Screen) + StatusPacket(Screen) + CursorPacket(Screen));
}

void StandInNode::UpdateMonitor() {
  bool scrolled = false;
  // Rows are taken even when nobody watches; a monitor gets the whole image when it starts, so it
  // misses nothing by this.
  std::vector<int> rows = Screen.TakeChangedRows(scrolled);
  if (!MonitorPeer.Valid() || !MonitorStarted || rows.empty()) return;
  // After a scroll the whole image is sent instead of single rows.
  if (scrolled) {
    SendMonitor(ScreenImagePacket(Screen) + CursorPacket(Screen));
    return;
  }
  std::string bytes;
  for (int r : rows) bytes += RowPacket(Screen, r);
  SendMonitor(bytes + CursorPacket(Screen));
}

// Reads what has arrived and handles each complete packet in order. Until the password is
// accepted, only a password packet has an effect.
void StandInNode::MonitorInput() {
  char buf[512];
  int n = SockRecv(MonitorPeer.Get(), buf, sizeof buf, 0);
  if (n == 0 || (n < 0 && SockErrorNo() != kSockWouldBlock && SockErrorNo() != EINTR)) {
    DropMonitor();
    return;
  }
  if (n < 0) return;
  std::vector<MonitorPacketReader::Packet> packets;
  MonitorPackets.Feed(std::string(buf, size_t(n)), packets);
  for (const auto& p : packets) {
    // An earlier packet in the batch may have dropped the monitor, by a wrong password or a failed
    // send; the rest is then ignored.
    if (!MonitorPeer.Valid()) break;
    if (p.Type == monitor_packet::kPassword && !MonitorAccepted) {
      if (UpperCase437(p.Block) == UpperCase437(Config().MonitorPassword.Get())) {
        MonitorAccepted = true;
        SendMonitor(PasswordAnswerPacket(""));
      } else {
        SendMonitor(PasswordAnswerPacket("Wrong password"));
        DropMonitor();
      }
    } else if (!MonitorAccepted) {
      continue;  // nothing counts before the password
    } else if (p.Type == monitor_packet::kStart ||
               (p.Type == monitor_packet::kFunctionKey && p.A1 == 1)) {
      // A repeated request sends the full screen again, which lets a monitor refresh its view.
      MonitorStarted = true;
      ShowScreenToMonitor();
    } else if (p.Type == monitor_packet::kKey) {
      if (ExtendedKeyNext) {
        ExtendedKeyNext = false;  // cursor keys and the like: the stand-in has no use for them
      } else if (p.A1 == 0) {
        // Extended keys come as two packets, 0 and then a scan code; without this flag the scan
        // code would be typed as a character.
        ExtendedKeyNext = true;
      } else if (p.A1 != 27) {
        std::vector<std::string> lines;
        // Typed keys join the line the caller has begun, as both use the same Input. A finished
        // line is handled as if the caller had sent it.
        if (Input.Type(p.A1, lines)) {
          SendCaller("\r\n");
          for (const std::string& l : lines)
            if (!Line(l)) Ended = true;
        } else if (p.A1 >= 32) {
          SendCaller(std::string(1, char(p.A1)));  // the caller sees what the sysop types
        }
      }
    }
  }
}

// Loads the configuration if there is one, claims the node's record, greets the caller and then
// loops until the call ends. A hang-up leaves the exit code at 0 unless it was set before.
int StandInNode::Run() {
  SockInit();
  std::string systemDir = GetSystemDirectory();
  // The working directory is tried first, then the system directory.
  HaveBbs = FileExist("config.ra") || (!systemDir.empty() && FileExist(AddSeparator(systemDir) + "config.ra"));
  if (HaveBbs) {
    AllocateConfiguration();
    LoadConfiguration();
    BuildFileNameTable();
    std::string dir = Config().SystemPath.Get();
    if (dir.empty()) dir = AddSeparator(systemDir.empty() ? GetCurrentDir() : systemDir);
    Status.emplace(dir, Options.Node);
    SemDir = SemaphoreDirectory();
    // With no semaphore directory configured, the message and force-down files are looked for in
    // the system path.
    if (SemDir.empty()) SemDir = dir;
    Status->Write("Telnet caller " + Options.CallerIp, Options.CallerIp, uint16_t(Options.Baud));
  }
  Screen.SetStatus("Node " + std::to_string(Options.Node) + "   Caller " + Options.CallerIp,
                   "QorBBS stand-in node, call since " + TimeText());
  if (Options.Monitor) OpenMonitorPort();

  SendCaller("\r\nQorBBS stand-in node " + std::to_string(Options.Node) + "\r\nYou are calling from " +
             Options.CallerIp + ".\r\n" + (HaveBbs ? "" : "This node has no BBS configuration.\r\n") +
             "Type a line and it comes back; QUIT ends the call.\r\n");
  Prompt();

  int sinceCheck = 0;
  while (!Ended) {
    // poll passes over an entry whose descriptor is negative and leaves its revents at 0. The
    // array is rebuilt each round because the monitor can come and go.
    pollfd fds[3] = {{Caller.Get(), POLLIN, 0}, {MonitorListener.Get(), POLLIN, 0}, {MonitorPeer.Get(), POLLIN, 0}};
    int n = ::poll(fds, 3, kPollMs);
    // An interrupted poll gives -1 and goes on; the n > 0 tests below then skip the sockets.
    if (n < 0 && errno != EINTR) break;
    // Tests for any event, not just POLLIN, so a hang-up or error also reaches the receive, which
    // reports it.
    if (n > 0 && fds[0].revents) {
      char buf[1024];
      int got = SockRecv(Caller.Get(), buf, sizeof buf, 0);
      if (got <= 0) {
        if (got < 0 && SockErrorNo() == EINTR) continue;
        break;  // the caller hung up
      }
      std::vector<std::string> lines;
      std::string replies;
      Input.Feed(std::string(buf, size_t(got)), lines, replies);
      if (!replies.empty()) SockSend(Caller.Get(), replies.data(), int(replies.size()), 0);
      // Lines after the one that ended the call are dropped: "QUIT" and "hello" in one read give
      // no echo of "hello".
      for (const std::string& l : lines)
        if (!Ended && !Line(l)) Ended = true;
    }
    if (n > 0 && fds[1].revents) AcceptMonitor();
    // Valid() is tested again because answering the caller above may have dropped the monitor.
    if (n > 0 && fds[2].revents && MonitorPeer.Valid()) MonitorInput();
    // Counts rounds, not real time: under steady input the check comes every second round, however
    // short, and a quiet round checks at once.
    sinceCheck += kPollMs;
    if (n == 0 || sinceCheck >= kFileCheckMs) {
      sinceCheck = 0;
      CheckFiles();
    }
  }
  // Reached from every way out of the loop, so the node's record is emptied whether the caller
  // quit, hung up or was taken down.
  if (Status) Status->Clear();
  SockShutdown(Caller.Get(), SHUT_RDWR);
  return ExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<NodeOptions> o = ParseOptions(argc, argv);
  if (!o) {
    std::fprintf(stderr, "usage: standin-node -H<socket> -N<node> [-XI<address>] [-XM] [-B<speed>] [other switches]\n");
    return 255;
  }
  // Must come before the node is built, so that the list of descriptors shows only what was handed
  // over.
  RecordStart(argc, argv, *o);
  // Whoever started the node must not show these (a status screen, say).
  std::printf("standin-node: node %d serving %s\n", o->Node, o->CallerIp.c_str());
  // Output to a pipe or file is buffered; flushing now puts the line out at the start of the call
  // instead of at exit.
  std::fflush(stdout);
  std::fprintf(stderr, "standin-node: node %d serving %s\n", o->Node, o->CallerIp.c_str());
  return StandInNode(*o).Run();
}
