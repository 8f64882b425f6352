/*
 * Appends the dialogue of traced clients to one file shared by the whole process. TraceDialogue
 * opens it at the first traced connection and installs a hook on the client, which stamps and
 * writes each line under the shared lock.
 */
#include "mailgate/ProtocolTrace.h"

#include <memory>
#include <mutex>

#include "net/TcpClient.h"
#include "platform/Environment.h"
#include "runtime/Dates.h"
#include "runtime/FileLayers.h"
#include "runtime/SystemLog.h"

namespace {

// The one trace file of the run, opened at the first traced connection.
struct TraceFile {
  std::mutex Lock;
  std::unique_ptr<tFile> File;
  bool Tried = false;
};

TraceFile& Trace() {
  static TraceFile trace;
  return trace;
}

// The caller must hold Lock. Tried is set before opening, so a failure is logged once and later
// calls return null without another attempt.
tFile* OpenTraceFile(const std::string& name) {
  TraceFile& t = Trace();
  if (!t.Tried) {
    t.Tried = true;
    int error = OpenFile(t.File, name, 1, kModeExclusiveReadWrite, CreateIfMissing::Yes, FatalOnError::No,
                         FilePrivacy::Private);
    if (error != 0) {
      LogEntry('!', "Protocol trace " + name + " cannot be opened (error " + std::to_string(error) + "), no trace");
      t.File.reset();
    } else {
      // Writing starts at the end, which keeps what the file already held.
      t.File->Seek(t.File->FileSize());
    }
  }
  return t.File.get();
}

}  // namespace

void TraceDialogue(tTcpClient& Client, const std::string& Protocol, const std::string& Host) {
  const std::string name = GetEnvironment(kTraceVariable);
  if (name.empty()) return;
  std::lock_guard<std::mutex> guard(Trace().Lock);
  if (!OpenTraceFile(name)) return;
  const std::string prefix = " " + Protocol + " " + Host + " ";
  // The prefix is captured by value because the hook outlives this call.
  Client.Trace = [prefix](char Direction, const std::string& Line) {
    std::lock_guard<std::mutex> guard(Trace().Lock);
    if (tFile* f = Trace().File.get()) f->WriteText(StampTime() + prefix + Direction + " " + Line + "\n");
  };
}
