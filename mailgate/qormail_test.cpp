// qormail as a process on a system made by qorsetup: the command-line cases
// as one table (arguments, console output, exit code, log lines), the lock
// refusal, a missing config.ra, and a stop signal during a run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace {

// The built programs as an absolute path (the child changes directory).
std::string Bin() {
  std::string bin = ProgramDirectory();
  if (bin[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) bin = std::string(cwd) + "/" + bin;
  }
  return bin;
}

const std::string kBullet = " \xE2\x96\xA0 ";

std::string Banner() {
  return "\nQORMAIL; QorBBS POP3-mail retrieval utility, Version 0.10.rc1\n"
         "         Internet mail gateway of the QorBBS suite, for Linux\n\n";
}

std::string Help(const std::string& invalidLine, const std::vector<std::string>& reasons) {
  std::string s = invalidLine.empty() ? "" : kBullet + invalidLine + "\n";
  s += kBullet + "Command-line parameters:\n\n";
  for (const char* l : {"-R               Collect new email from the server",
                        "-T               Toss messages into messagebase",
                        "-S               Scan messagebase for new messages",
                        "-P               Send messages to mail server",
                        "-H<name>[:port]  Specify hostname of POP3 server",
                        "-I<name>[:port]  Specify hostname of SMTP server",
                        "-D[filename]     Filename specifies a textfile that will be added to",
                        "                 any posted message",
                        "-E<domainname>   Domainname for email address, FTN is used when empty",
                        "-A<areanum>      Specify an areanumber where to toss new mail in",
                        "-C<areanum>      Specify an areanumber where to scan new mail from",
                        "-B<bouncename>   Specify an username to where all bounced e-mail is",
                        "                 sent to",
                        "-U<name>@<pword> Username and password to use for this connection"})
    s += std::string(9, ' ') + l + "\n";
  s += "\n";
  for (const std::string& r : reasons) s += kBullet + r + "\n";
  s += kBullet + "Please refer to the documentation for a more complete command summary\n\n";
  return s;
}

std::string Active(bool scan, bool post, const std::string& collectFrom, bool toss) {
  std::string s = kBullet + "Active options:\n";
  s += scan ? "   - Scanning messagebase for new mail\n" : "   - Not scanning messagebase\n";
  s += post ? "   - Posting articles to mail server\n" : "   - Not posting articles to mail server\n";
  s += collectFrom.empty() ? "   - Not collecting messages\n" : "   - Collecting messages from " + collectFrom + "\n";
  s += toss ? "   - Tossing messages into messagebase\n" : "   - Not tossing messages\n";
  return s + "\n";
}

struct Result {
  int ExitCode = -1;
  std::string Output;
};

// Starts qormail in dir with a clean environment; stdout into a file.
pid_t Start(const std::string& dir, const std::vector<std::string>& args, const std::string& outFile) {
  const std::string prog = Bin() + "/qormail";  // before the child changes directory
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(121);
    dup2(fd, 1);
    close(fd);
    std::vector<char*> argv{const_cast<char*>(prog.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TZ=UTC"), nullptr};
    execve(prog.c_str(), argv.data(), envp);
    _exit(122);
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Result RunQormail(const TempDir& t, const std::string& dir, const std::vector<std::string>& args) {
  std::string out = t.File("stdout.txt");
  Result r;
  r.ExitCode = Reap(Start(dir, args, out));
  r.Output = t.Read("stdout.txt");
  return r;
}

// The log lines without their time stamp: "> message", "" ...
std::vector<std::string> LogLines(const TempDir& t) {
  std::vector<std::string> lines;
  if (access(t.File("bbs/logs/system.log").c_str(), F_OK) != 0) return lines;
  std::string bytes = t.Read("bbs/logs/system.log");
  std::regex stamped(R"((.) \d\d-[A-Z][a-z][a-z] \d\d:\d\d:\d\d QR01 (.*))");
  size_t start = 0, p;
  while ((p = bytes.find("\r\n", start)) != std::string::npos) {
    std::string l = bytes.substr(start, p - start);
    std::smatch m;
    lines.push_back(std::regex_match(l, m, stamped) ? m[1].str() + " " + m[2].str() : l);
    start = p + 2;
  }
  return lines;
}

void MakeSystem(const TempDir& t) {
  t.Write("desc.txt",
          "[config.ra]\nSystemPath = .\nSemaphorePath = sem\nSysopName = Sys Op\nLogStyle = 0\n"
          "[config.qor]\nUtilityLogFileName = logs/system.log\n");
  std::string cmd = "'" + Bin() + "/qorsetup' '" + t.File("desc.txt") + "' '" + t.File("bbs") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

const std::vector<std::string> kFiredUp = {"> QorBBS/OS2 v0.10.rc1 system log created.", "",
                                           "> QorMAIL; POP3/SMTP mail utility fired up"};

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += "[" + l + "]\n";
  return s;
}

}  // namespace

TEST(Qormail, CommandLineTable) {
  const std::string kServer = "You need to specify a server for this action!";
  const std::string kTossArea = "You need to specify an areanumber when retrieving messages!";
  const std::string kScanArea = "You need to specify an areanumber when scanning for messages!";
  const std::string kDone = kBullet + "Done\n";
  struct Case {
    std::vector<std::string> args;
    std::string output;  // after the banner
    int exitCode;
    std::vector<std::string> log;
  } cases[] = {
      {{}, Active(false, false, "", false) + kDone, 0, kFiredUp},
      {{"-Rx"}, Help("Invalid option : -Rx", {}), 255, {}},
      {{"-Q", "-Z"}, Help("Invalid option : -Z", {}), 255, {}},
      {{"-Q", "-R"}, Help("Invalid option : -Q", {kServer, kTossArea}), 255, {}},  // read on after -Q
      {{"?"}, Help("", {}), 255, {}},
      {{"-?"}, Help("Invalid option : -?", {}), 255, {}},
      {{"x", "-R"}, Help("Invalid option : x", {}), 255, {}},  // stops at x
      {{"/T", "-Rx"}, Help("Invalid option : -Rx", {}), 255, {}},
      {{"-R", "-A5"}, Help("Invalid option : ", {kServer}), 255, {}},
      {{"-r"}, Help("Invalid option : ", {kServer, kTossArea}), 255, {}},
      {{"-R", "-Hmail"}, Help("Invalid option : ", {kTossArea}), 255, {}},
      {{"-P", "-Imailhost", "-R", "-A5"}, Help("Invalid option : ", {kServer}), 255, {}},
      {{"-S"}, Help("Invalid option : ", {kScanArea}), 255, {}},
      {{"-S", "-C0"}, Help("Invalid option : ", {kScanArea}), 255, {}},
      {{"-P"}, Help("Invalid option : ", {kServer}), 255, {}},
      {{"-R", "-A5", "-Hmail", "-H"}, Help("Invalid option : ", {kServer}), 255, {}},  // last one wins
      // Complete, and without an outgoing spool the post is skipped silently.
      {{"-P", "-Imailhost"}, Active(false, true, "", false) + kDone, 0, kFiredUp},
      {{"-p", "/iMAILHOST:2525", "-D", "-Efido.example", "-BMail_Admin", "-Uname@pw"},
       Active(false, true, "", false) + kDone, 0, kFiredUp},
  };
  for (const Case& c : cases) {
    TempDir t;
    MakeSystem(t);
    Result r = RunQormail(t, t.File("bbs"), c.args);
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(r.ExitCode, c.exitCode) << "args: " << label;
    EXPECT_EQ(r.Output, Banner() + c.output) << "args: " << label;
    EXPECT_EQ(Join(LogLines(t)), Join(c.log)) << "args: " << label;
    EXPECT_NE(access(t.File("bbs/sem/runmail.lck").c_str(), F_OK), 0) << "lock left behind, args: " << label;
  }
}

// A listener that accepts and says nothing, so that a qormail -R stays in
// its collect action (holding the lock) until it is stopped.
class SilentServer {
 public:
  SilentServer() {
    Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(Listener, 4);
    socklen_t len = sizeof a;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
  }
  ~SilentServer() {
    if (Connection >= 0) close(Connection);
    close(Listener);
  }
  std::string HostArgument() const { return "-H127.0.0.1:" + std::to_string(Port); }
  // Waits for the collect action to connect.
  bool Accept() {
    pollfd p{Listener, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return false;
    Connection = accept(Listener, nullptr, nullptr);
    return Connection >= 0;
  }

  int Listener = -1;
  int Connection = -1;
  int Port = 0;
};

// A qormail that holds the lock: started with -R (and extra arguments)
// against a silent server, and waited for until it connects.
pid_t StartCollecting(const TempDir& t, SilentServer& server, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-R", server.HostArgument(), "-A1"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_t pid = Start(t.File("bbs"), args, t.File("holder.txt"));
  if (!server.Accept()) {
    kill(pid, SIGKILL);
    Reap(pid);
    return -1;
  }
  return pid;
}

TEST(Qormail, SecondCopyRefusedByTheLock) {
  TempDir t;
  MakeSystem(t);
  SilentServer server;
  pid_t holder = StartCollecting(t, server);
  ASSERT_GT(holder, 0) << "the first copy did not start collecting";
  Result r = RunQormail(t, t.File("bbs"), {"-P", "-Imailhost"});
  kill(holder, SIGKILL);
  Reap(holder);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, Banner() + Active(false, true, "", false) + kBullet +
                          "QorMAIL is already running (runmail.lck exists), aborting\n" + kBullet + "Done\n");
  std::vector<std::string> log = LogLines(t);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "! QorMAIL is already running (runmail.lck exists), aborting.");
  EXPECT_EQ(access(t.File("bbs/sem/runmail.lck").c_str(), F_OK), 0) << "the other copy's lock was removed";
}

// A copy killed with SIGKILL leaves runmail.lck behind; the next copy takes
// it over with a "!" line and runs, where it used to refuse for ever.
TEST(Qormail, LockOfAKilledCopyIsTakenOver) {
  TempDir t;
  MakeSystem(t);
  {
    SilentServer server;
    pid_t holder = StartCollecting(t, server);
    ASSERT_GT(holder, 0) << "the first copy did not start collecting";
    kill(holder, SIGKILL);
    EXPECT_EQ(Reap(holder), 128 + SIGKILL);
  }
  ASSERT_EQ(access(t.File("bbs/sem/runmail.lck").c_str(), F_OK), 0);
  size_t before = LogLines(t).size();
  Result r = RunQormail(t, t.File("bbs"), {"-P", "-Imailhost"});
  EXPECT_EQ(r.ExitCode, 0);
  const std::string stale = "Stale runmail.lck of a QorMAIL that is no longer running, taken over";
  EXPECT_EQ(r.Output, Banner() + Active(false, true, "", false) + kBullet + stale + "\n" + kBullet + "Done\n");
  std::vector<std::string> log = LogLines(t);
  ASSERT_EQ(log.size(), before + 3);
  EXPECT_EQ(log.back(), "! " + stale);
  EXPECT_NE(access(t.File("bbs/sem/runmail.lck").c_str(), F_OK), 0) << "the copy that took over left it";
}

// Whatever stands in the lock's place and cannot be held, the run stops with
// a fatal error instead of going on unlocked; the thing itself stays.
TEST(Qormail, LockThatCannotBeHeldStopsTheRun) {
  struct Row {
    const char* what;
    std::function<int(const std::string&)> plant;
  } rows[] = {
      {"dangling link", [](const std::string& p) { return symlink((p + ".target").c_str(), p.c_str()); }},
      {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0700); }},
  };
  for (const Row& row : rows) {
    TempDir t;
    MakeSystem(t);
    const std::string lock = t.File("bbs/sem/runmail.lck");
    ASSERT_EQ(row.plant(lock), 0) << row.what;
    Result r = RunQormail(t, t.File("bbs"), {"-P", "-Imailhost"});
    EXPECT_EQ(r.ExitCode, 255) << row.what << ": " << r.Output;
    EXPECT_NE(r.Output.find(kBullet + "Fatal error occured!\n" + kBullet + "Unable to hold the lock "),
              std::string::npos)
        << row.what << ": " << r.Output;
    std::vector<std::string> log = LogLines(t);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("! Unable to hold the lock ", 0), 0u) << log.back();
    EXPECT_NE(log.back().find("runmail.lck (File access denied), aborting."), std::string::npos) << log.back();
    struct stat st {};
    EXPECT_EQ(lstat(lock.c_str(), &st), 0) << row.what << " was removed";
    EXPECT_NE(access((lock + ".target").c_str(), F_OK), 0) << "the link was followed";
  }
}

TEST(Qormail, MissingConfigEndsThroughFileErrorReportWithAFailure) {
  TempDir t;
  Result r = RunQormail(t, t.Path(), {});
  EXPECT_EQ(r.ExitCode, 255) << "a run without a configuration did nothing";
  EXPECT_EQ(r.Output, Banner() + "\n\xE2\x96\xA0 Error #2 occured while accessing config.ra\n\xE2\x96\xA0 Unable to open file.\n");
}

// What the operator is told when a run cannot go ahead: --help needs no
// configuration, -U<name>@ with no password anywhere is refused before the
// lock, and a connection that fails is logged with its reason.
TEST(Qormail, OperatorsErrorsSayWhatIsWrong) {
  TempDir t;
  Result help = RunQormail(t, t.Path(), {"--help"});
  EXPECT_EQ(help.ExitCode, 0) << help.Output;
  EXPECT_NE(help.Output.find("-U<name>@<pword> Username and password"), std::string::npos) << help.Output;
  EXPECT_EQ(help.Output.find("Error #2"), std::string::npos) << "read the configuration: " << help.Output;

  MakeSystem(t);
  const std::string bbs = t.File("bbs");
  Result none = RunQormail(t, bbs, {"-R", "-H127.0.0.1:1", "-A1", "-Ubbs@"});
  EXPECT_EQ(none.ExitCode, 255) << none.Output;
  EXPECT_NE(none.Output.find(kBullet + "No POP3 password for 'bbs': -Ubbs@ gives none and QORMAIL_POP3_PASSWORD is not set"),
            std::string::npos)
      << none.Output;
  EXPECT_EQ(none.Output.find("Collecting mail"), std::string::npos) << none.Output;
  EXPECT_NE(access(t.File("bbs/sem/runmail.lck").c_str(), F_OK), 0);

  // Port 1 on loopback refuses: a "!" line with the host, the port and why.
  Result refused = RunQormail(t, bbs, {"-R", "-H127.0.0.1:1", "-A1", "-Ubbs@pw"});
  EXPECT_EQ(refused.ExitCode, 255) << refused.Output;
  std::vector<std::string> log = LogLines(t);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("! Unable to connect to POP3 server 127.0.0.1:1 (", 0), 0u) << log.back();
  EXPECT_NE(log.back().find("refused"), std::string::npos) << log.back();
}

// The argument list of a running process as other users read it.
std::string ShownArguments(pid_t pid) {
  std::string cmdline;
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "rb");
  if (!f) return cmdline;
  char buf[8192];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  return cmdline.assign(buf, n);
}

// The password of -U leaves the process list as the very first step, before
// the configuration is read (here config.ra is a pipe nobody writes, so the
// run never gets past reading it), and its mask is the same for every length.
TEST(Qormail, PasswordConcealedBeforeTheConfigurationIsRead) {
  for (const std::string password : {"abc", "a-much-longer-password-of-40-characters"}) {
    TempDir t;
    MakeSystem(t);
    ASSERT_EQ(unlink(t.File("bbs/config.ra").c_str()), 0);
    ASSERT_EQ(mkfifo(t.File("bbs/config.ra").c_str(), 0600), 0);
    pid_t pid = Start(t.File("bbs"), {"-R", "-Hhost", "-A1", "-Ujoe@" + password}, t.File("stdout.txt"));
    std::string shown;
    for (int i = 0; i < 500; ++i) {
      shown = ShownArguments(pid);
      // After the exec (before it the test program shows), without the password.
      if (shown.find("-Ujoe@") != std::string::npos && shown.find(password) == std::string::npos) break;
      usleep(10 * 1000);
    }
    kill(pid, SIGKILL);
    Reap(pid);
    EXPECT_EQ(shown, Bin() + "/qormail -R -Hhost -A1 -Ujoe@" + std::string(8, '*') + std::string(1, '\0'))
        << "password of " << password.size() << " characters";
  }
}

TEST(Qormail, PasswordBlankedInProcessArguments) {
  // The argument list of a running qormail, as other users see it in the
  // process list, must not show the password. Checked on a run that stays
  // in the collect action while its server (a silent listener) says nothing.
  TempDir t;
  MakeSystem(t);
  SilentServer server;
  pid_t pid = StartCollecting(t, server, {"-Ujoe@topsecret"});
  ASSERT_GT(pid, 0) << "the collect action did not connect";
  int conn = server.Connection;
  std::string cmdline = ShownArguments(pid);
  EXPECT_EQ(cmdline.find("topsecret"), std::string::npos) << "password visible in the process list";
  EXPECT_NE(cmdline.find("-Ujoe@********"), std::string::npos) << cmdline;
  EXPECT_EQ(access(t.File("bbs/sem/runmail.lck").c_str(), F_OK), 0) << "lock not held during the run";

  // A stop signal ends the run through the exit handler: the lock goes.
  // The exit handler says QUIT to the server; this one answers it.
  kill(pid, SIGTERM);
  if (conn >= 0) {
    pollfd q{conn, POLLIN, 0};
    std::string got;
    char buf[256];
    while (got.find("\r\n") == std::string::npos && poll(&q, 1, 10000) == 1) {
      ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    if (got.rfind("QUIT", 0) == 0) (void)!write(conn, "+OK bye\r\n", 9);
  }
  int code = Reap(pid);
  EXPECT_EQ(code, 255);
  EXPECT_NE(access(t.File("bbs/sem/runmail.lck").c_str(), F_OK), 0) << "lock left behind after SIGTERM";
  std::vector<std::string> log = LogLines(t);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "! QorMAIL stopped by SIGTERM, aborting.");
}
