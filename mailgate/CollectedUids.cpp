#include "mailgate/CollectedUids.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "mailgate/Pop3Client.h"
#include "runtime/SystemLog.h"

namespace {

bool SafeId(const std::string& uid) {
  // RFC 1939: 1 to 70 characters from 0x21 to 0x7E.
  if (uid.empty() || uid.size() > 70) return false;
  for (char c : uid)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

bool AppendLine(const std::string& fileName, const std::string& line) {
  int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string data = line + "\n";
  bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size()) && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

CollectedUids::CollectedUids(std::string fileName, std::string mailbox)
    : FileName(std::move(fileName)), Mailbox(std::move(mailbox)) {
  std::ifstream in(FileName);
  std::string line;
  while (std::getline(in, line)) {
    size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    if (line.compare(0, blank, Mailbox) == 0 && blank == Mailbox.size())
      Earlier.insert(line.substr(blank + 1));
    else
      Others.insert(line);
  }
}

bool CollectedUids::TakeSpooled(const std::string& uid) {
  if (!SafeId(uid) || !Earlier.count(uid)) return false;
  Keep.insert(uid);
  return true;
}

void CollectedUids::AddSpooled(const std::string& uid) {
  if (!SafeId(uid)) return;
  Keep.insert(uid);
  if (!AppendLine(FileName, Mailbox + " " + uid))
    LogEntry('!', "Unable to update " + FileName + " (message id " + uid + ")");
}

void CollectedUids::Finish(Walk walk) {
  if (walk == Walk::Partial) Keep.insert(Earlier.begin(), Earlier.end());
  if (Keep.empty() && Others.empty()) {
    std::remove(FileName.c_str());
    return;
  }
  std::string work = FileName + ".$$$";
  std::remove(work.c_str());
  for (const std::string& line : Others)
    if (!AppendLine(work, line)) return;
  for (const std::string& uid : Keep)
    if (!AppendLine(work, Mailbox + " " + uid)) return;
  if (std::rename(work.c_str(), FileName.c_str()) != 0) std::remove(work.c_str());
}

std::string QueryUniqueId(tPOP3client& Client, int32_t MsgNum) {
  if (Client.SockDataAvailable()) Client.FlushInput();
  Client.SendStrLn("UIDL " + std::to_string(MsgNum));
  bool ok = Client.ResponseOK(ResponseWait::ForLine);
  std::string line;
  Client.RecvStrLn(line, InputMode::Take);
  if (!ok) return {};
  // "+OK <number> <id>"
  std::string s = Client.LastResponse;
  size_t a = s.find_first_of(" \t");
  if (a == std::string::npos) return {};
  a = s.find_first_not_of(" \t", a);
  size_t b = a == std::string::npos ? a : s.find_first_of(" \t", a);
  if (b == std::string::npos) return {};
  b = s.find_first_not_of(" \t", b);
  if (b == std::string::npos) return {};
  size_t e = s.find_first_of(" \t\r\n", b);
  std::string uid = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
  return SafeId(uid) ? uid : std::string();
}
