// The telnet gateway with the stand-in node as its node program: what a
// caller receives, what the node is given (switches, working directory,
// descriptors, blocking mode), how the node's end is logged, and the texts
// and numbers the gateway makes.
#include "server/TelnetGateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "net/SocketFunctions.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestConfiguration.h"

namespace {

// The cases cover a missing final separator, two placeholders, none, an empty template, which
// stays empty instead of turning into "/", and a lower-case "*n", which is no placeholder.
TEST(TelnetTexts, WorkDirParametersAndProgram) {
  struct WorkDirCase {
    const char* Template;
    int Node;
    const char* Want;
  } dirs[] = {
      {"/bbs/node*N", 12, "/bbs/node12/"},
      {"/bbs/*N/work*N/", 3, "/bbs/3/work3/"},
      {"/bbs/work", 5, "/bbs/work/"},
      {"", 5, ""},
      {"/bbs/*n", 5, "/bbs/*n/"},
  };
  for (const WorkDirCase& c : dirs)
    EXPECT_EQ(NodeWorkDir(c.Template, c.Node), c.Want) << "template " << c.Template;

  EXPECT_EQ(NodeParameters(123, 6, "10.0.0.7", false), "-C3 -XC -XT -B65529 -H123 -N6 -XI10.0.0.7 ");
  // The two blanks before -XM are part of the expected text; the split below shows that they leave
  // no empty argument.
  EXPECT_EQ(NodeParameters(123, 6, "10.0.0.7", true), "-C3 -XC -XT -B65529 -H123 -N6 -XI10.0.0.7  -XM");
  std::vector<std::string> want = {"-C3", "-XC", "-XT", "-B65529", "-H9", "-N2", "-XI1.2.3.4", "-XM"};
  EXPECT_EQ(SplitParameters(NodeParameters(9, 2, "1.2.3.4", true)), want);

  TelnetRecord r{};
  r.BbsDirectory = std::string("/bbs");
  EXPECT_EQ(NodeProgramPath(r), "/bbs/QORBBS.EXE");
  // A directory that already ends in its separator must not get a second one.
  r.BbsDirectory = std::string("/bbs/");
  EXPECT_EQ(NodeProgramPath(r), "/bbs/QORBBS.EXE");
}

// Start 3 and count 3 give the numbers 3, 4 and 5. Releasing 3 while 4 is held shows that the
// lowest free number is taken, not the next one after the last claim.
TEST(TelnetNodeNumbers, LowestFreeOfTheRange) {
  TelnetNodeNumbers nodes(3, 3);
  EXPECT_EQ(nodes.Claim(), 3);
  EXPECT_EQ(nodes.Claim(), 4);
  nodes.Release(3);
  EXPECT_EQ(nodes.Claim(), 3);
  EXPECT_EQ(nodes.Claim(), 5);
  EXPECT_EQ(nodes.Claim(), 0) << "the range holds three numbers";
  nodes.Release(99);  // outside the range: nothing happens
  EXPECT_EQ(nodes.Held(), 3);
  nodes.Release(4);
  EXPECT_EQ(nodes.Claim(), 4);

  TelnetNodeNumbers wide(1, 1000);  // no more than the connection table's 250
  int last = 0;
  // Claims until 0 comes back. As the range starts at 1, the last number given is also the size of
  // the range.
  for (int n; (n = wide.Claim()) != 0;) last = n;
  EXPECT_EQ(last, 250);
}

// As many threads as numbers: if two claims ever got the same one, the set would hold fewer than
// 200. The range runs from 10 to 10 + 200 - 1 = 209.
TEST(TelnetNodeNumbers, EveryThreadGetsItsOwnNumber) {
  TelnetNodeNumbers nodes(10, 200);
  std::vector<int> got(200);
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector keeps its size, so the results need no
  // lock.
  for (int i = 0; i < 200; ++i) threads.emplace_back([&, i] { got[size_t(i)] = nodes.Claim(); });
  for (auto& t : threads) t.join();
  std::set<int> unique(got.begin(), got.end());
  EXPECT_EQ(unique.size(), 200u);
  EXPECT_EQ(*unique.begin(), 10);
  EXPECT_EQ(*unique.rbegin(), 209);
}

// A BBS directory with the stand-in installed as the node program, a work
// directory template, and a loopback listener that plays the accept cycle.
class TelnetGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config.Install();
    std::filesystem::create_directories(Dir.File("bbs"));
    std::filesystem::copy_file(ProgramDirectory() + "/standin-node", Dir.File("bbs/QORBBS.EXE"));
    // Tests change Record before they build their gateway, because the gateway keeps a copy.
    // Starting at node 4 makes the first claim differ from entry 1.
    Record.MaxSessions = 10;
    Record.StartNode = 4;
    Record.BbsDirectory = Dir.File("bbs");
    Record.WorkDirTemplate = Dir.File("node*N");
    Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so the system picks a free one, and getsockname then tells which.
    // Tests running side by side do not collide.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
    // The backlog lets Call connect and accept on the same thread: connect completes before anyone
    // has accepted.
    ASSERT_EQ(listen(Listener, 16), 0);
  }
  void TearDown() override { close(Listener); }

  // Connects a caller; Accepted gets the server's end, non-blocking as the
  // accept cycle leaves it.
  int Call(SocketHandle& accepted) {
    // The returned descriptor is the caller's end, and the test has to close it. Close-on-exec
    // keeps it out of the node, whose open descriptors are checked in one of the tests.
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(Port));
    EXPECT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    accepted.Reset(accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC));
    SockSetBlocking(accepted.Get(), false);
    return c;
  }

  // Reads from the caller's end until want has arrived (or 5 s pass).
  static std::string ReadUntil(int fd, const std::string& want, std::string& seen) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The search covers all that has been collected in seen, so a text that arrives in several
    // pieces is still found. Text from an earlier step counts too, which is why tests clear seen
    // between steps.
    while (seen.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      // The short poll lets the loop look at the deadline again while nothing arrives.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[2048];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      seen.append(buf, size_t(n));
    }
    return seen;
  }
  // Throws away what is still on its way and waits for the end. Only an orderly close gives true;
  // a reset, or five seconds without data, gives false.
  static bool ClosedByPeer(int fd) {
    std::string rest;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      char buf[512];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return n == 0;
    }
  }
  // An ASSERT needs a function returning void. When it fails it leaves only this helper, and the
  // test itself goes on.
  static void Send(int fd, const std::string& bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
  std::string Log() { return Dir.Read("system.log"); }
  // What the server does after the session: shut down for sending, close.
  static void EndCall(SocketHandle& socket) {
    shutdown(socket.Get(), SHUT_WR);
    socket.Reset();
  }
  // A call the gateway cannot serve (ServeCall gives -1): what the caller received.
  std::string FailedCallText() {
    // No session thread is needed, because ServeCall returns without waiting when no node was
    // started.
    TelnetGateway gateway(Record, false);
    SocketHandle accepted;
    int caller = Call(accepted);
    EXPECT_EQ(gateway.ServeCall(TelnetCall{1, gateway.Nodes().Claim(), "127.0.0.1"}, accepted), -1);
    EndCall(accepted);
    std::string seen;
    // The gateway does not send this word, so the read goes on until the connection closes and
    // seen holds everything the caller got.
    ReadUntil(caller, "never", seen);
    close(caller);
    return seen;
  }
  std::map<std::string, std::vector<std::string>> NodeRecord(int node) {
    std::map<std::string, std::vector<std::string>> r;
    std::istringstream in(Dir.Read("node" + std::to_string(node) + "/standin-node" + std::to_string(node) + ".txt"));
    for (std::string line; std::getline(in, line);) {
      size_t sp = line.find(' ');
      r[line.substr(0, sp)].push_back(sp == std::string::npos ? "" : line.substr(sp + 1));
    }
    return r;
  }

  // Config is built from Dir's path, so Dir must be declared first; it is then also destroyed
  // last.
  TempDir Dir;
  TestConfiguration Config{Dir.Path()};
  TelnetRecord Record{};
  int Listener = -1;
  int Port = 0;
};

TEST_F(TelnetGatewayTest, CallerReachesNodeAndItsExitCodeIsLogged) {
  TelnetGateway gateway(Record, false);
  SocketHandle accepted;
  int caller = Call(accepted);
  // Entry numbers of the table do not make node numbers.
  TelnetCall call{17, gateway.Nodes().Claim(), "127.0.0.1"};
  // Noted before the session starts, since EndCall empties the handle and the number is needed
  // later to check -H.
  const int socket = accepted.Get();
  // ServeCall does not return -2, so this value would show that no result was stored.
  int result = -2;
  std::thread session([&] {
    result = gateway.ServeCall(call, accepted);
    EndCall(accepted);
  });

  std::string seen;
  ReadUntil(caller, "> ", seen);
  // A search from the end limited to position 0 asks whether the text begins with the banner: it
  // must arrive before any output of the node.
  ASSERT_EQ(seen.rfind(kConnectBanner, 0), 0u) << seen;
  EXPECT_NE(seen.find("stand-in node 4"), std::string::npos) << seen;
  EXPECT_NE(seen.find("calling from 127.0.0.1"), std::string::npos) << seen;
  // Option requests are refused; CR NUL ends a line as a telnet client sends it.
  seen.clear();
  // The caller sends DO for option 1 and WILL for option 31; the answers expected are WONT 1 and
  // DONT 31. Reading stops at the second answer, so the comparison covers both.
  Send(caller, "\xff\xfd\x01\xff\xfb\x1f");
  ReadUntil(caller, "\xff\xfe\x1f", seen);
  EXPECT_EQ(seen, std::string("\xff\xfc\x01\xff\xfe\x1f"));
  seen.clear();
  // The length is given because the text contains a NUL: five letters, CR and NUL make 7 bytes.
  Send(caller, std::string("hello\r\0", 7));
  EXPECT_NE(ReadUntil(caller, "You typed: hello\r\n", seen).find("You typed: hello\r\n"), std::string::npos);
  Send(caller, "EXIT 7\r\n");
  EXPECT_TRUE(ClosedByPeer(caller));
  // The result is read only after the join, which also makes the other thread's write visible
  // here.
  session.join();
  EXPECT_EQ(result, 7);
  close(caller);

  auto node = NodeRecord(4);
  std::vector<std::string> argv = {Dir.File("bbs/QORBBS.EXE"), "-C3", "-XC", "-XT", "-B65529",
                                   "-H" + std::to_string(socket), "-N4", "-XI127.0.0.1"};
  EXPECT_EQ(node["argv"], argv);
  char real[4096];
  // The temporary directory may be reached through a symbolic link, while a process sees its
  // working directory resolved, so the expected path is resolved as well.
  ASSERT_NE(realpath(Dir.File("node4").c_str(), real), nullptr);
  EXPECT_EQ(node["cwd"], std::vector<std::string>{real});
  EXPECT_EQ(node["session"], std::vector<std::string>{"own"});
  ASSERT_EQ(node["socket"].size(), 1u);
  // Call left the socket non-blocking; "blocking" here shows that the gateway switched it back
  // before the start.
  EXPECT_EQ(node["socket"][0].rfind(std::to_string(socket) + " blocking peer 127.0.0.1:", 0), 0u) << node["socket"][0];

  std::string log = Log();
  EXPECT_NE(log.find("[TELSRV ] [127.0.0.1] Node 4 ended with exit code 7"), std::string::npos) << log;
}

TEST_F(TelnetGatewayTest, NodeSeesOnlyItsOwnCaller) {
  // A file the server holds (a message base, say) and two callers at once.
  int held = open(Dir.File("held.jhr").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  TelnetGateway gateway(Record, true);
  TelnetCall calls[2];
  SocketHandle accepted[2];
  int callers[2];
  for (int i = 0; i < 2; ++i) {
    callers[i] = Call(accepted[i]);
    // Claimed one after the other on this thread, so caller 0 has node 4 and caller 1 has node 5.
    calls[i] = TelnetCall{i + 1, gateway.Nodes().Claim(), "127.0.0.1"};
  }
  std::thread sessions[2];
  for (int i = 0; i < 2; ++i)
    sessions[i] = std::thread([&, i] {
      gateway.ServeCall(calls[i], accepted[i]);
      EndCall(accepted[i]);
    });
  // Both prompts are read before either caller quits, so the two nodes really run at the same
  // time.
  for (int i = 0; i < 2; ++i) {
    std::string seen;
    ReadUntil(callers[i], "> ", seen);
    EXPECT_NE(seen.find("stand-in node " + std::to_string(4 + i)), std::string::npos) << seen;
  }
  for (int i = 0; i < 2; ++i) {
    Send(callers[i], "QUIT\r\n");
    EXPECT_TRUE(ClosedByPeer(callers[i]));
    sessions[i].join();
  }
  for (int i = 0; i < 2; ++i) {
    auto node = NodeRecord(4 + i);
    EXPECT_EQ(node["argv"].back(), "-XM");
    // Element 5 is "-H" with the socket number, after the program, -C3, -XC, -XT and -B65529;
    // cutting two characters leaves the number.
    std::string socket = node["argv"][5].substr(2);
    std::set<std::string> fds;
    for (const std::string& f : node["fd"]) fds.insert(f.substr(0, f.find(' ')));
    // The sets must match exactly: the held file, the listener or the other caller's socket in a
    // node would add a number and fail here.
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", socket})) << "node " << 4 + i;
    EXPECT_EQ(node["fd"][0], "0 /dev/null");
    EXPECT_EQ(node["fd"][1], "1 /dev/null");
    close(callers[i]);
  }
  close(held);
}

TEST_F(TelnetGatewayTest, MissingProgramIsLoggedAndTheCallerLetGo) {
  Record.BbsDirectory = Dir.File("nowhere");
  // The banner goes out before the start is tried, so this caller still sees it, and then the
  // connection closes.
  EXPECT_EQ(FailedCallText(), kConnectBanner);
  std::string log = Log();
  EXPECT_NE(log.find("[TELSRV ] Error executing \"" + Dir.File("nowhere") + "/QORBBS.EXE\" from within telnet server"),
            std::string::npos)
      << log;
}

TEST_F(TelnetGatewayTest, WorkDirectoryIsMadeWithItsParentsOrTheCallRefused) {
  // nodes/ does not exist yet: it is made, and the node starts in its own folder.
  Record.WorkDirTemplate = Dir.File("nodes/deep/node*N");
  {
    TelnetGateway gateway(Record, false);
    SocketHandle accepted;
    int caller = Call(accepted);
    std::thread session([&] {
      gateway.ServeCall(TelnetCall{1, gateway.Nodes().Claim(), "127.0.0.1"}, accepted);
      EndCall(accepted);
    });
    std::string seen;
    ReadUntil(caller, "> ", seen);
    Send(caller, "EXIT 0\r\n");
    EXPECT_TRUE(ClosedByPeer(caller));
    session.join();
    close(caller);
    char real[4096];
    ASSERT_NE(realpath(Dir.File("nodes/deep/node4").c_str(), real), nullptr);
    // NodeRecord looks directly under the test directory, so the report in the deeper folder is
    // searched by hand.
    std::istringstream in(Dir.Read("nodes/deep/node4/standin-node4.txt"));
    bool found = false;
    for (std::string line; std::getline(in, line);) found = found || line == std::string("cwd ") + real;
    EXPECT_TRUE(found) << "the node did not start in " << real;
  }
  // A file where the folder should be: the call is refused, nothing started elsewhere.
  Dir.Write("blocked", "a file");
  Record.WorkDirTemplate = Dir.File("blocked/node*N");
  // Not even the banner arrives, because the directory is checked before anything is sent.
  EXPECT_EQ(FailedCallText(), "") << "the caller got a node";
  EXPECT_NE(Log().find("Node 4: unable to create its work directory " + Dir.File("blocked/node4/") + ", call refused"),
            std::string::npos)
      << Log();
}

TEST_F(TelnetGatewayTest, NodeEndedBySignalIsNoFailedStart) {
  TelnetGateway gateway(Record, false);
  // Set on the session's thread and polled on this one, hence atomic.
  std::atomic<pid_t> pid{-1};
  gateway.NodeStarted = [&](const TelnetCall&, pid_t p) { pid = p; };
  SocketHandle accepted;
  int caller = Call(accepted);
  int result = -2;
  std::thread session([&] {
    result = gateway.ServeCall(TelnetCall{1, gateway.Nodes().Claim(), "127.0.0.1"}, accepted);
    EndCall(accepted);
  });
  std::string seen;
  ReadUntil(caller, "> ", seen);
  // The prompt can reach the caller before NodeStarted has run, so the pid is awaited for up to
  // 500 x 10 ms = 5 s.
  for (int i = 0; i < 500 && pid.load() <= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Must stay ahead of the kill: with -1 the signal would go to every process the user may signal.
  ASSERT_GT(pid.load(), 0);
  kill(pid, SIGKILL);
  session.join();
  // A signal counts as 128 plus its number, here 128 + 9 = 137, which keeps it apart from the -1
  // of a failed start.
  EXPECT_EQ(result, 128 + SIGKILL);
  EXPECT_TRUE(ClosedByPeer(caller));
  close(caller);
  std::string log = Log();
  EXPECT_NE(log.find("[TELSRV ] [127.0.0.1] Node 4 was ended by signal 9"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error executing"), std::string::npos) << log;
}

TEST_F(TelnetGatewayTest, ShutdownCutsTheCallOff) {
  TelnetGateway gateway(Record, false);
  SocketHandle accepted;
  int caller = Call(accepted);
  std::atomic<bool> stop{false};
  int result = -2;
  std::thread session([&] {
    result = gateway.ServeCall(TelnetCall{1, gateway.Nodes().Claim(), "127.0.0.1"}, accepted, [&] { return stop.load(); });
    EndCall(accepted);
  });
  std::string seen;
  ReadUntil(caller, "> ", seen);
  // Set only after the prompt, so the node is known to be running and the cut-off path is taken,
  // not a failed start.
  stop = true;
  session.join();
  // The node sees its caller go and ends as after a hang-up.
  EXPECT_EQ(result, 0);
  // The session has already closed its end, so the caller sees an orderly end and no reset.
  EXPECT_TRUE(ClosedByPeer(caller));
  close(caller);
}

}  // namespace
