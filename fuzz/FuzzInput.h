// What the message-base fuzz targets share: a private work directory for
// the files one input becomes, writing those files, taking 16-bit lengths
// off the front of an input, and reading a base the way readers do.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msgbase/MessageBase.h"

namespace fuzzinput {

// The work directory /tmp/<prefix>-XXXXXX, made on first use; the names
// listed are removed from it, and it, when the process ends. Plain storage,
// so it is still valid in the exit handler.
inline char gWorkDir[64];
inline const char* const* gNames = nullptr;

inline void RemoveWorkDir() {
  for (const char* const* name = gNames; name && *name; ++name) unlink((std::string(gWorkDir) + "/" + *name).c_str());
  rmdir(gWorkDir);
}

// names: a null-terminated list of the file names the target writes.
inline const char* WorkDir(const char* prefix, const char* const* names) {
  if (gWorkDir[0] == 0) {
    std::snprintf(gWorkDir, sizeof gWorkDir, "/tmp/%s-XXXXXX", prefix);
    if (!mkdtemp(gWorkDir)) std::abort();
    gNames = names;
    std::atexit(RemoveWorkDir);
  }
  return gWorkDir;
}

inline void WriteFile(const std::string& name, const void* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

inline size_t Take16(const uint8_t*& data, size_t& size) {
  if (size < 2) return 0;
  size_t v = size_t(data[0]) | (size_t(data[1]) << 8);
  data += 2;
  size -= 2;
  return v;
}

// Goes through the whole base forward (headers, addresses, text lines),
// backward and by the to-user search; each walk must end within maxSteps
// messages, or the run aborts as a finding.
inline void ReadAll(tMessageBase& base, int maxSteps) {
  int steps = 0;
  for (base.SeekFrom(1); base.Found() && steps < maxSteps; base.SeekNext(), ++steps) {
    base.ReadHeader();
    base.GetFromName();
    base.GetDateText();
    NetAddress a;
    base.GetOrigAddress(a);
    base.StartText();
    int lines = 0;
    while (!base.TextEnded() && lines++ < 10000) base.ReadTextLine(79);
  }
  if (steps >= maxSteps) std::abort();  // navigation must end
  steps = 0;
  for (base.SeekFrom(base.GetHighestNumber() + 1), base.SeekPrevious(); base.Found() && steps < maxSteps;
       base.SeekPrevious(), ++steps) {
  }
  if (steps >= maxSteps) std::abort();
  steps = 0;
  for (base.FindToUserFirst("All", "x"); base.ToUserFound() && steps < maxSteps; base.FindToUserNext()) ++steps;
  if (steps >= maxSteps) std::abort();
  base.GetHighestActiveNumber();
  base.GetActiveCount();
  base.GetLastRead(1, 0xC4E78E22);
}

}  // namespace fuzzinput
