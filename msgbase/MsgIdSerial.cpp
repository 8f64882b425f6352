// MSGID serials that no two messages of one system share, whichever process
// writes them and however close in time: duplicate checkers downstream drop
// a message whose MSGID they have seen.
//
// "msgid.qor" in the system directory holds one 32-bit little-endian number,
// the highest serial handed out so far. A process takes a block of serials
// at a time under a lock on its byte 0 (the stored number grows by the
// block), then hands them out one by one; serials of a block left unused
// when the process ends are never handed out. The first serial after the
// stored one is never below the time-based value (date and time digits and a
// random 0..254, the serial of a system without the file), so serials keep
// rising from what earlier versions handed out. When the file cannot be kept
// (no system directory, no write access) serials rise within the process
// only, and one "!" log line says so.
#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>

#include "msgbase/FtnText.h"
#include "platform/OpenMode.h"
#include "runtime/Config.h"
#include "runtime/Dates.h"
#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"
#include "runtime/LittleEndian.h"
#include "runtime/SystemLog.h"

namespace {

constexpr uint32_t kSerialBlock = 64;
constexpr const char* kSerialFile = "msgid.qor";

uint32_t DigitsValue(const std::string& s) {
  uint32_t v = 0;
  for (char c : s)
    if (c >= '0' && c <= '9') v = v * 10 + uint32_t(c - '0');
  return v;
}

// The date digits, the time digits to the hundredth, and a random 0..254.
// Called under SerialLock (the random generator is shared).
uint32_t TimeBasedSerial() {
  static std::mt19937 random{std::random_device{}()};
  std::string date = TodayText();                                     // MM-DD-YY
  std::string time = NowText(WithSeconds::Yes, WithHundredths::Yes);  // HH:II:SS.hh
  return uint32_t(std::uniform_int_distribution<int>(0, 254)(random)) + DigitsValue(date) + DigitsValue(time);
}

std::string SerialFileName() {
  std::string dir = GetSystemDirectory();
  if (dir.empty() && ConfigurationLoaded()) dir = Config().SystemPath.Get();
  return dir.empty() ? std::string() : AddSeparator(dir) + kSerialFile;
}

// Reserves the next block of serials in the system's serial file; false when
// the file cannot be used. first is the first serial of the block.
bool ReserveBlock(uint32_t floor, uint32_t& first) {
  std::string name = SerialFileName();
  if (name.empty()) return false;
  tFile F;
  F.Assign(name);
  F.FileMode = kModeReadWriteShared;
  // Never create over a file that exists but did not open.
  if (!F.Open(1) && !F.CreateNew(1) && !F.Open(1)) return false;
  if (LockRegion(F, 0, 1) != 0) return false;
  le32 stored;
  stored = 0;
  F.Seek(0);
  int32_t got = F.BlockRead(&stored, sizeof stored);
  F.IOResult();
  uint32_t last = got == int32_t(sizeof stored) ? stored.Get() : 0;
  first = std::max(last + 1, floor);
  le32 reserved;
  reserved = first + kSerialBlock - 1;
  F.Seek(0);
  int32_t put = F.BlockWrite(&reserved, sizeof reserved);
  bool ok = F.IOResult() == 0 && put == int32_t(sizeof reserved);
  UnlockRegion(F, 0, 1);
  F.Close();
  return ok;
}

}  // namespace

namespace {

std::mutex SerialLock;
uint32_t BlockNext = 0, BlockEnd = 0;  // the reserved block: BlockNext .. BlockEnd - 1

// A forked child must not hand out its parent's block.
void ForgetBlockInChild() { BlockNext = BlockEnd = 0; }

}  // namespace

uint32_t NextMsgIdSerial() {
  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, ForgetBlockInChild); });
  uint32_t& next = BlockNext;
  uint32_t& end = BlockEnd;
  static uint32_t last = 0;
  static bool handedOut = false, warned = false;

  std::lock_guard<std::mutex> guard(SerialLock);
  if (next == end) {
    uint32_t floor = TimeBasedSerial();
    uint32_t first = 0;
    if (ReserveBlock(handedOut ? std::max(floor, last + 1) : floor, first)) {
      next = first;
      end = first + kSerialBlock;
    } else {
      std::string where = SerialFileName().empty() ? "the system directory (none configured)" : SerialFileName();
      if (!warned) LogEntry('!', "Unable to keep MSGID serials in " + where +
                                     "; serials are unique within this process only");
      warned = true;
      next = handedOut && floor <= last ? last + 1 : floor;
      end = next + 1;
    }
  }
  uint32_t serial = next++;
  last = serial;
  handedOut = true;
  return serial;
}
