// Fuzz target: one input is one Squish base. The reader must not crash, hang
// or touch memory outside its buffers whatever the files hold; with bit 1 of
// the mode byte it also writes, rewrites and deletes over the damaged base.
//
// Input: mode byte (bit 0: put a valid 256-byte base header before the .sqd
// part; bit 1: also write; bit 2: a message limit of 2), two 16-bit
// little-endian lengths for the .sqd and .sqi parts, those parts, and the
// rest as .sql.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzInput.h"
#include "msgbase/squish/SquishMessageBase.h"

using fuzzinput::ReadAll;
using fuzzinput::Take16;
using fuzzinput::WriteFile;

namespace {

const char* const kFiles[] = {"base.sqd", "base.sqi", "base.sql", nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  ++data;
  --size;
  size_t sqdLen = Take16(data, size), sqiLen = Take16(data, size);
  sqdLen = std::min(sqdLen, size);
  const uint8_t* sqd = data;
  data += sqdLen, size -= sqdLen;
  sqiLen = std::min(sqiLen, size);
  const uint8_t* sqi = data;
  data += sqiLen, size -= sqiLen;

  const std::string base = std::string(fuzzinput::WorkDir("squishfuzz", kFiles)) + "/base";
  std::string header;
  if (mode & 1) {
    header.assign(256, '\0');
    header[0] = 0;
    header[1] = 1;    // Length 256
    header[20] = 1;   // Uid 1
    header[130] = 28; // frame header size
    uint32_t end = uint32_t(256 + sqdLen);
    std::memcpy(&header[120], &end, 4);  // EndFrame behind the frames (little-endian host)
    if (mode & 4) header[124] = 2;       // MaxMsg
  }
  header.append(reinterpret_cast<const char*>(sqd), sqdLen);
  WriteFile(base + ".sqd", header.data(), header.size());
  WriteFile(base + ".sqi", sqi, sqiLen);
  WriteFile(base + ".sql", data, size);

  tSquishMessageBase squish;
  squish.SetBasePath(base);
  squish.LockWait = LockRetry{1, 0};
  if (squish.OpenBase() != 0) return 0;
  ReadAll(squish, 10000);
  if (mode & 2) {
    for (int i = 0; i < 3; ++i) {
      squish.NewMessage();
      squish.SetToName("All");
      squish.AddKludgeLine("\x01MSGID: 2:280/1 0000000" + std::to_string(i));
      squish.AddLine(std::string(size_t(40 + 90 * i), 'f'));
      squish.WriteMessage();
    }
    squish.SeekFrom(1);
    if (squish.Found()) {
      squish.ReadHeader();
      squish.SetSent(true);
      squish.RewriteHeader();
      squish.DeleteMessage();
    }
    squish.SetLastRead(2, 5, 0);
    ReadAll(squish, 10000);
  }
  squish.CloseBase();
  return 0;
}
