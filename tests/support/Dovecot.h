// A private dovecot POP3 server on 127.0.0.1 for one test: configuration,
// passwd file, Maildirs, runtime sockets and log all live in a directory of
// the test's own; the server runs in the foreground (as nobody when the test
// runs as root) and is stopped by its PID.
//
//   DovecotServer pop3(dir.Path(), {{"bbs", "secret"}});
//   pop3.Seed("bbs", {"From: a@b\r\n\r\nhi\r\n"});
//   ASSERT_TRUE(pop3.Start()) << pop3.Log();
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class DovecotServer {
 public:
  // False when dovecot is not installed here (the test should skip).
  static bool Installed();

  DovecotServer(const std::string& dir, std::map<std::string, std::string> users);
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  // Writes messages into the user's Maildir, listed in the order given.
  void Seed(const std::string& user, const std::vector<std::string>& messages);
  // Starts the server and waits for its greeting; false when it did not come.
  bool Start();
  void Stop();
  // Ends the server at once, as a crash would.
  void Kill();

  int Port() const { return ListenPort; }
  // The messages still in the user's Maildir (new and cur), by file name.
  std::vector<std::string> Messages(const std::string& user) const;
  std::string Log() const;

 private:
  std::string Maildir(const std::string& user, const std::string& sub) const;

  std::string Dir;
  std::map<std::string, std::string> Users;
  int ListenPort = 0;
  pid_t Pid = -1;
  int Sequence = 0;
};
