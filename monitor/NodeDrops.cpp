// Writing the message and force-down files.
#include "monitor/NodeDrops.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/ErrorCodes.h"
#include "platform/ExclusiveNewFile.h"
#include "runtime/FileObject.h"

namespace {

// How often, and how far apart, the open is tried while the node reads the file.
constexpr int kShareAttempts = 20;
constexpr int kShareWaitMs = 50;
constexpr int kErrInvalidParameter = 87;

}  // namespace

std::string NodeMessageText(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  text += "\r\n";
  text += "\x0b]258\r\n";
  return text;
}

int AppendNodeMessage(const std::string& Directory, int Node, const std::vector<std::string>& Lines) {
  const std::string text = NodeMessageText(Lines);
  tFile f;
  f.Assign(Directory + "node" + std::to_string(Node) + ".ra");
  f.FileMode = kModeReadWriteShared;
  // Never truncating: a message another monitor has just put there stays.
  for (int attempt = 1;; ++attempt) {
    if (f.Open(1)) break;
    if (f.Error == kErrFileNotFound && f.CreateNew(1)) break;
    const bool retry = f.Error == kErrSharingViolation || f.Error == kErrFileNotFound ||
                       f.Error == kErrAccessDenied;  // made by someone else meanwhile
    if (!retry || attempt >= kShareAttempts) return f.Error;
    std::this_thread::sleep_for(std::chrono::milliseconds(kShareWaitMs));
  }
  f.Seek(f.FileSize());
  f.BlockWrite(text.data(), int32_t(text.size()));
  const int error = f.IOResult();
  f.Close();
  return error;
}

int RequestForceDown(const std::string& Directory, int Node, const std::string& Errorlevel) {
  if (Errorlevel.empty() ||
      !std::all_of(Errorlevel.begin(), Errorlevel.end(), [](unsigned char c) { return std::isdigit(c); }))
    return kErrInvalidParameter;
  const std::string name = Directory + "raxit" + std::to_string(Node) + "." + Errorlevel;
  ::unlink(name.c_str());
  ExclusiveNewFile f;
  return f.Create(name, 0666);
}
