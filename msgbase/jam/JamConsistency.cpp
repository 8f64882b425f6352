// What a writer checks under the base lock before it appends, so that a base
// left wrong by a killed writer is mended and a damaged one is not written
// into:
// - The count: a writer killed between its index record and the base header
//   leaves ActiveMsgs one short of the indexed messages. The first lock of an
//   opened base counts the live messages (index records that point at a
//   header not marked deleted) and writes the true count back with the
//   header. The count is remembered per base for this process, so the files
//   are only walked again when another writer has changed the base since.
// - The files agree: the last indexed message must lie wholly inside .jhr
//   and .jdt, the index must hold at least ActiveMsgs records, and the
//   headers after the last indexed one may only be the ones a write killed
//   before its index record leaves (carrying the next number). Otherwise an
//   append would overwrite stored messages or give new ones the numbers of
//   lost ones; WriteMessage refuses with kErrJamDamaged.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "msgbase/jam/JamMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"
#include "runtime/SystemLog.h"

namespace {

// Index records read at a time while counting, and .jhr bytes per window.
constexpr int32_t kCountBatch = 4096;
constexpr int32_t kHeaderWindow = 64 * 1024;
// Headers looked at after the last indexed one.
constexpr int kTrailingHeadersChecked = 64;

// A base as this process last saw it consistent: its file sizes and counters.
struct CheckedBase {
  int64_t IndexRecords = -1;
  int64_t HeaderBytes = -1;
  int64_t TextBytes = -1;
  uint32_t ModCounter = 0;
  uint32_t ActiveMsgs = 0;
};

std::mutex& CheckedLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, CheckedBase>& Checked() {
  static std::map<std::string, CheckedBase> bases;
  return bases;
}

}  // namespace

bool tJamMessageBase::SameAsChecked() {
  std::lock_guard<std::mutex> hold(CheckedLock());
  auto it = Checked().find(State.BasePath);
  const JamBaseHeader& h = State.BaseHeader;
  return it != Checked().end() && it->second.IndexRecords == Sizes.IndexRecords &&
         it->second.HeaderBytes == Sizes.HeaderBytes && it->second.TextBytes == Sizes.TextBytes &&
         it->second.ModCounter == h.ModCounter.Get() && it->second.ActiveMsgs == h.ActiveMsgs.Get();
}

namespace {

// Reads count records of F at record offset; the number read.
int32_t ReadAt(tFile& F, int64_t offset, void* buf, int32_t count) {
  F.Seek(offset);
  int32_t got = 0;
  SharedRead(F, buf, count, got);
  GetFileError(&F);
  return got;
}

// Fixed headers of .jhr through a window, for walks in file order.
class HeaderReader {
 public:
  explicit HeaderReader(tFile& F) : File(F), Window(size_t(kHeaderWindow)) {}
  bool Read(int64_t offset, JamMessageHeader& h) {
    if (offset < Start || offset + kJamFixedHeaderSize > Start + Length) {
      Start = offset;
      Length = ReadAt(File, offset, Window.data(), kHeaderWindow);
      if (Length < kJamFixedHeaderSize) return false;
    }
    std::memcpy(&h, Window.data() + (offset - Start), sizeof h);
    return std::memcmp(h.Signature, kJamSignature, 4) == 0;
  }

 private:
  tFile& File;
  std::vector<uint8_t> Window;
  int64_t Start = 0;
  int32_t Length = 0;
};

}  // namespace

void tJamMessageBase::TakeSizes() {
  Sizes.IndexRecords = State.IndexFile->FileSize();
  Sizes.HeaderBytes = State.HeaderFile->FileSize();
  Sizes.TextBytes = State.TextFile->FileSize();
}

void tJamMessageBase::RememberChecked() {
  std::lock_guard<std::mutex> hold(CheckedLock());
  Checked()[State.BasePath] = {Sizes.IndexRecords, Sizes.HeaderBytes, Sizes.TextBytes,
                               State.BaseHeader.ModCounter.Get(), State.BaseHeader.ActiveMsgs.Get()};
}

// The live messages of the base as its files say: index records that point
// at a header, and of those, when that count differs from stored, the
// headers not marked deleted. False when the index cannot be read now.
bool tJamMessageBase::CountLiveMessages(uint32_t stored, uint32_t& live) {
  tFile& index = *State.IndexFile;
  const int64_t records = Sizes.IndexRecords;
  std::vector<JamIndexRecord> batch(static_cast<size_t>(kCountBatch));
  std::vector<int32_t> offsets;
  for (int64_t at = 0; at < records;) {
    int32_t want = int32_t(std::min<int64_t>(kCountBatch, records - at));
    int32_t got = ReadAt(index, at, batch.data(), want);  // .jdx is read in records
    if (got <= 0) return false;
    for (int32_t i = 0; i < got; ++i)
      if (batch[size_t(i)].HdrOffset.Get() >= 0) offsets.push_back(batch[size_t(i)].HdrOffset.Get());
    at += got;
  }
  live = uint32_t(offsets.size());
  if (live != stored) {
    std::vector<int32_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    HeaderReader headers(*State.HeaderFile);
    live = 0;
    for (int32_t offset : sorted) {
      JamMessageHeader h;
      if (headers.Read(offset, h) && (h.Attribute.Get() & kJamAttrDeleted) == 0) ++live;
    }
  }
  return true;
}

void tJamMessageBase::RepairActiveCount() {
  if (SameAsChecked()) {
    CountVerified = true;
    return;
  }
  // A damaged base is not touched; the write check reports it.
  if (!CheckBeforeAppend().empty()) return;
  uint32_t stored = State.BaseHeader.ActiveMsgs.Get();
  uint32_t live = stored;
  if (!CountLiveMessages(stored, live)) return;  // not readable now: leave the count alone
  if (live != stored) {
    LogEntry('!', "Message count of " + State.BasePath + " corrected from " + std::to_string(stored) + " to " +
                      std::to_string(live) + " (a write was cut short)");
    State.BaseHeader.ActiveMsgs = live;
    State.BaseHeader.ModCounter = State.BaseHeader.ModCounter.Get() + 1;
  }
  CountVerified = true;
}

int32_t tJamMessageBase::GetActiveCount() {
  const uint32_t stored = State.BaseHeader.ActiveMsgs.Get();
  // Under the lock the count was mended when the lock was taken.
  if (!State.IndexFile || !State.IndexFile->IsOpen || !State.HeaderFile || State.LockCount > 0) return int32_t(stored);
  TakeSizes();
  if (SameAsChecked()) return int32_t(stored);
  // A writer killed between its index record and the base header left the
  // count short until the next writer mends it; a reader counts for itself
  // (once per state of the base).
  if (Counted.IndexRecords == Sizes.IndexRecords && Counted.HeaderBytes == Sizes.HeaderBytes &&
      Counted.ModCounter == State.BaseHeader.ModCounter.Get() && Counted.Stored == stored)
    return int32_t(Counted.Live);
  uint32_t live = stored;
  if (!CountLiveMessages(stored, live)) return int32_t(stored);
  Counted = {Sizes.IndexRecords, Sizes.HeaderBytes, State.BaseHeader.ModCounter.Get(), stored, live};
  return int32_t(live);
}

std::string tJamMessageBase::CheckBeforeAppend() {
  // Unchanged since this process last wrote or checked it: nothing to look at.
  if (CountVerified && SameAsChecked()) return {};
  tFile& index = *State.IndexFile;
  int64_t records = Sizes.IndexRecords;
  int64_t headerSize = Sizes.HeaderBytes;
  int64_t textSize = Sizes.TextBytes;
  if (records < int64_t(State.BaseHeader.ActiveMsgs.Get()))
    return "its index holds " + std::to_string(records) + " messages, its header counts " +
           std::to_string(State.BaseHeader.ActiveMsgs.Get());

  // The last indexed message, looked for among the last window of records.
  std::vector<JamIndexRecord> tail(static_cast<size_t>(kJamIndexWindow));
  int64_t from = std::max<int64_t>(0, records - kJamIndexWindow);
  int32_t got = ReadAt(index, from, tail.data(), int32_t(records - from));  // in records
  int64_t lastEnd = int64_t(sizeof(JamBaseHeader));
  for (int32_t i = got - 1; i >= 0; --i) {
    int32_t offset = tail[size_t(i)].HdrOffset.Get();
    if (offset < 0) continue;
    int64_t number = int64_t(State.BaseHeader.BaseMsgNum.Get()) + from + i;
    JamMessageHeader h;
    if (int64_t(offset) + kJamFixedHeaderSize > headerSize ||
        ReadAt(*State.HeaderFile, offset, &h, int32_t(sizeof h)) != int32_t(sizeof h) ||
        std::memcmp(h.Signature, kJamSignature, 4) != 0)
      return "the header of message " + std::to_string(number) + " is missing from its header file";
    if (int64_t(offset) + kJamFixedHeaderSize + h.SubfieldLen.Get() > headerSize)
      return "its header file ends inside message " + std::to_string(number);
    if (int64_t(h.TxtOffset.Get()) + h.TxtLen.Get() > textSize)
      return "its text file ends inside message " + std::to_string(number);
    lastEnd = int64_t(offset) + kJamFixedHeaderSize + h.SubfieldLen.Get();
    break;
  }

  // After it only headers of writes cut short before their index record.
  const int64_t next = int64_t(State.BaseHeader.BaseMsgNum.Get()) + records;
  HeaderReader headers(*State.HeaderFile);
  int64_t at = lastEnd;
  for (int n = 0; n < kTrailingHeadersChecked && at + kJamFixedHeaderSize <= headerSize; ++n) {
    JamMessageHeader h;
    if (!headers.Read(at, h)) break;
    if (int64_t(h.MessageNumber.Get()) > next)
      return "its header file holds message " + std::to_string(h.MessageNumber.Get()) + " beyond its index (" +
             std::to_string(records) + " messages)";
    at += kJamFixedHeaderSize + h.SubfieldLen.Get();
  }
  return {};
}
