// Fuzz target: one input is one Hudson base. The reader must not crash, hang
// or touch memory outside its buffers whatever the files hold; with bit 1 of
// the mode byte it also writes, rewrites and deletes over the damaged base.
//
// Input: mode byte (bit 0: put a valid msginfo.bbs record before its part;
// bit 1: also write; bits 2-3: board 1 to 4), four 16-bit little-endian
// lengths for the msginfo.bbs, msgidx.bbs, msgtoidx.bbs and msghdr.bbs
// parts, those parts, and the rest as msgtxt.bbs.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzInput.h"
#include "msgbase/hudson/HudsonMessageBase.h"

using fuzzinput::ReadAll;
using fuzzinput::Take16;
using fuzzinput::WriteFile;

namespace {

const char* const kFiles[] = {"msginfo.bbs", "msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs",
                              "lastread.bbs", "echomail.bbs", "netmail.bbs", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  ++data;
  --size;
  size_t lengths[4];
  for (size_t& length : lengths) length = Take16(data, size);
  const std::string dir = fuzzinput::WorkDir("hudsonfuzz", kFiles);
  for (const char* const* name = kFiles; *name; ++name) unlink((dir + "/" + *name).c_str());
  for (size_t i = 0; i < 4; ++i) {
    size_t length = std::min(lengths[i], size);
    std::string part;
    if (i == 0 && (mode & 1)) {
      part.assign(406, '\0');
      part[0] = 1;  // LowMsg 1
    }
    part.append(reinterpret_cast<const char*>(data), length);
    WriteFile(dir + "/" + kFiles[i], part.data(), part.size());
    data += length, size -= length;
  }
  WriteFile(dir + "/" + kFiles[4], data, size);

  char board[8];
  std::snprintf(board, sizeof board, "%03d", 1 + ((mode >> 2) & 3));
  tHudsonMessageBase hudson;
  hudson.SetBasePath(board + dir + "/");
  hudson.LockWait = LockRetry{1, 0};
  if (hudson.OpenBase() != 0) return 0;
  ReadAll(hudson, 70000);
  if (mode & 2) {
    hudson.SetMailType(kMailTypeEchomail);
    hudson.NewMessage();
    hudson.SetToName("All");
    hudson.SetExportPending(true);
    hudson.AddLine(std::string(300, 'h'));
    hudson.WriteMessage();
    hudson.SeekFrom(1);
    if (hudson.Found()) {
      hudson.ReadHeader();
      hudson.SetSent(true);
      hudson.RewriteHeader();
      hudson.DeleteMessage();
    }
    hudson.SetLastRead(1, 5, 0);
    ReadAll(hudson, 70000);
  }
  hudson.CloseBase();
  return 0;
}
