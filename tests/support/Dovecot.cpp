/*
 * Runs a real dovecot out of one directory. The constructor picks the port and writes the
 * configuration and passwd file, Seed puts messages straight into a Maildir, and Start forks the
 * server and tries the port until it greets. Under root, Start first hands the tree to nobody, so
 * that the server can change the mail seeded before it. Messages and Log read the files from disk
 * and need no running server. Pid is above 0 while a forked server has not been reaped; Stop and
 * Kill return at once otherwise.
 */
#include "tests/support/Dovecot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/ScriptedPeer.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kDovecot = "/usr/sbin/dovecot";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::string Config(const std::string& dir, int port) {
  std::ostringstream c;
  c << "instance_name = qortest" << port << "\n"
    << "base_dir = " << dir << "/run\n"
    << "state_dir = " << dir << "/state\n"
    << "log_path = " << dir << "/dovecot.log\n"
    << "info_log_path = " << dir << "/dovecot.log\n"
    << R"(protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
default_internal_user = nobody
default_login_user = nobody
)"
    << "mail_location = maildir:" << dir << "/mail/%u\n"
    << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << dir << "/passwd\n}\n"
    << "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" << dir << "/home/%u\n}\n"
    << "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << port
    << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
    << R"(service imap-login {
  chroot =
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
service stats {
  unix_listener stats-reader {
    group =
    mode = 0600
  }
  unix_listener stats-writer {
    group =
    mode = 0600
  }
}
service dict {
  unix_listener dict {
    group =
    mode = 0600
  }
}
service dict-async {
  unix_listener dict-async {
    group =
    mode = 0600
  }
}
service anvil {
  chroot =
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
)";
  return c.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// A file that cannot be opened reads as an empty string, so Log can be called before the server
// has written anything.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Connects and reads the first bytes; true when they are a POP3 greeting.
bool Greets(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    pollfd p{s, POLLIN, 0};
    char buf[200];
    // Waits at most 5 seconds for the greeting. Fewer than 3 bytes in the first read count as no
    // greeting, and Start then tries again.
    if (::poll(&p, 1, 5000) > 0 && ::recv(s, buf, sizeof buf, 0) >= 3 && std::string(buf, 3) == "+OK") {
      ok = true;
      ::send(s, "QUIT\r\n", 6, MSG_NOSIGNAL);
    }
  }
  ::close(s);
  return ok;
}
}  // namespace

bool DovecotServer::Installed() { return ::access(kDovecot, X_OK) == 0; }

DovecotServer::DovecotServer(const std::string& dir, std::map<std::string, std::string> users)
    : Dir(dir), Users(std::move(users)), ListenPort(UnusedLoopbackPort()) {
  // nobody must be able to reach the directory.
  for (fs::path p = fs::path(Dir); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st{};
    // Adds search permission for others where it is missing: a directory with mode 0700 becomes
    // 0711, which can be passed through but not listed.
    if (::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) ::chmod(p.c_str(), st.st_mode | 0711);
  }
  fs::create_directories(Dir + "/state");
  fs::create_directories(Dir + "/home");
  std::string passwd;
  for (auto& [user, password] : Users) {
    // User "bbs" with password "secret" gives the line "bbs:{PLAIN}secret::::::"; the fields after
    // the password stay empty.
    passwd += user + ":{PLAIN}" + password + "::::::\n";
    for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(Maildir(user, sub));
    fs::create_directories(Dir + "/home/" + user);
  }
  WriteFile(Dir + "/passwd", passwd);
  WriteFile(Dir + "/dovecot.conf", Config(Dir, ListenPort));
}

DovecotServer::~DovecotServer() { Stop(); }

std::string DovecotServer::Maildir(const std::string& user, const std::string& sub) const {
  return Dir + "/mail/" + user + "/" + sub;
}

void DovecotServer::Seed(const std::string& user, const std::vector<std::string>& messages) {
  for (const std::string& m : messages) {
    // The count runs on across users and calls. It leads the file name as 1700000001, 1700000002
    // and so on, always ten digits here, so sorting by name keeps the seeding order.
    ++Sequence;
    std::string data;
    // Stores line ends as a bare LF: "a\r\nb" becomes "a\nb", while a CR without an LF after it is
    // kept.
    for (size_t i = 0; i < m.size(); ++i)
      if (!(m[i] == '\r' && i + 1 < m.size() && m[i + 1] == '\n')) data += m[i];
    // No S= size in the name: dovecot counts the size itself.
    std::string name = std::to_string(1700000000 + Sequence) + ".M" + std::to_string(Sequence) + "P" +
                       std::to_string(::getpid()) + ".qortest";
    WriteFile(Maildir(user, "new") + "/" + name, data);
  }
}

bool DovecotServer::Start() {
  fs::remove_all(Dir + "/run");  // a stale socket would make the first login hang
  fs::create_directories(Dir + "/run");
  const bool root = ::getuid() == 0;
  if (root) {
    passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return false;
    ::lchown(Dir.c_str(), nobody->pw_uid, nobody->pw_gid);
    // Runs after the directories are made, so that run, state and the Maildirs all change owner.
    for (auto& e : fs::recursive_directory_iterator(Dir))
      ::lchown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid);
  }
  const std::string conf = Dir + "/dovecot.conf";
  const std::string out = Dir + "/stdout.log";
  Pid = ::fork();
  if (Pid == 0) {
    ::setsid();
    // The child's output goes to a file that Log adds to dovecot's own log, so a failed start can
    // be explained.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    // setpriv drops root's rights and then becomes dovecot in the same process, and -F keeps
    // dovecot from detaching. Pid therefore stays the server's own.
    if (root)
      ::execl(kSetpriv, kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", kDovecot, "-F",
              "-c", conf.c_str(), static_cast<char*>(nullptr));
    else
      ::execl(kDovecot, kDovecot, "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (Pid < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    // The server ended before it greeted, for example with 127 when exec failed. It is reaped
    // here, so Pid is cleared to keep a later Stop from signalling a reused number.
    if (::waitpid(Pid, &status, WNOHANG) == Pid) {
      Pid = -1;
      return false;
    }
    if (Greets(ListenPort)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Stop();
  return false;
}

void DovecotServer::Stop() {
  if (Pid <= 0) return;
  ::kill(Pid, SIGTERM);
  // 200 rounds of 50 ms give the server about 10 seconds to end by itself before Kill.
  for (int i = 0; i < 200; ++i) {
    int status;
    if (::waitpid(Pid, &status, WNOHANG) == Pid) {
      Pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Kill();
}

// The child called setsid, so its group number equals Pid and the negative number reaches its
// helper processes too. The second signal covers a child that has not yet come to setsid.
void DovecotServer::Kill() {
  if (Pid <= 0) return;
  ::kill(-Pid, SIGKILL);
  ::kill(Pid, SIGKILL);
  int status;
  ::waitpid(Pid, &status, 0);
  Pid = -1;
}

std::vector<std::string> DovecotServer::Messages(const std::string& user) const {
  std::vector<std::string> out;
  for (const char* sub : {"new", "cur"}) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a directory that cannot be opened counts as empty instead of throwing.
    for (auto& e : fs::directory_iterator(Maildir(user, sub), ec)) names.push_back(e.path().string());
    // Directory order is arbitrary, so names are sorted, but within each directory: everything in
    // new comes before cur.
    std::sort(names.begin(), names.end());
    for (auto& n : names) out.push_back(ReadFile(n));
  }
  return out;
}

std::string DovecotServer::Log() const { return ReadFile(Dir + "/dovecot.log") + ReadFile(Dir + "/stdout.log"); }
