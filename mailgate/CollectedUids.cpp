#include "mailgate/CollectedUids.h"

#include <cstdio>
#include <sstream>

#include "mailgate/Pop3Client.h"
#include "platform/OsFile.h"
#include "runtime/SystemLog.h"

namespace {

bool SafeId(const std::string& uid) {
  // RFC 1939: 1 to 70 characters from 0x21 to 0x7E.
  if (uid.empty() || uid.size() > 70) return false;
  for (char c : uid)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

// The id file is private: created for its owner only, never through a link
// (a planted link could feed ids that delete mail unseen).
bool OpenIds(OsFile& f, const std::string& fileName, OsFile::Disposition disposition) {
  return f.Open(fileName, kModeReadWriteShared, disposition, FilePrivacy::Private) == 0;
}

bool AppendLine(const std::string& fileName, const std::string& line) {
  OsFile f;
  if (!OpenIds(f, fileName, OsFile::Disposition::OpenExisting) &&
      !OpenIds(f, fileName, OsFile::Disposition::CreateNew))
    return false;
  std::string data = line + "\n";
  return f.Append(data.data(), data.size()) == int64_t(data.size()) && f.Sync() == 0;
}

std::string ReadIds(const std::string& fileName) {
  OsFile f;
  std::string data;
  if (!OpenIds(f, fileName, OsFile::Disposition::OpenExisting)) return data;
  int64_t size = f.Size();
  data.resize(size_t(size > 0 ? size : 0));
  int64_t got = data.empty() ? 0 : f.Read(data.data(), data.size());
  data.resize(size_t(got > 0 ? got : 0));
  return data;
}

}  // namespace

CollectedUids::CollectedUids(std::string fileName, std::string mailbox)
    : FileName(std::move(fileName)), Mailbox(std::move(mailbox)) {
  std::istringstream in(ReadIds(FileName));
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
