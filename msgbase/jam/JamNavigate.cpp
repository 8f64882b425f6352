// Moving through a JAM base: the window of index records, the cursor and the
// search for messages addressed to a user.
#include <algorithm>
#include <cstring>

#include "msgbase/jam/JamMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"
#include "runtime/NameCase.h"

namespace {
constexpr int32_t kIndexWindowBack = 30;
}  // namespace

int32_t tJamMessageBase::IndexRecordCount() {
  if (!State.IndexFile || !State.IndexFile->IsOpen) return 0;
  const int32_t count = int32_t(std::min<int64_t>(State.IndexFile->FileSize(), INT32_MAX / 2));
  Cache.IndexRecords = count;
  return count;
}

int32_t tJamMessageBase::GetHighestNumber() {
  return int32_t(int64_t(IndexRecordCount()) + int64_t(State.BaseHeader.BaseMsgNum.Get()) - 1);
}

// The index only grows while a base keeps its files (a rebuild replaces
// them): navigation asks for its size again only for a number beyond the
// highest one seen, and a record that cannot be read makes it ask again.
int32_t tJamMessageBase::HighestReaching(int64_t msgNum) {
  const int64_t base = State.BaseHeader.BaseMsgNum.Get();
  if (Cache.IndexRecords < 0 || msgNum > base + Cache.IndexRecords - 1) return GetHighestNumber();
  return int32_t(base + Cache.IndexRecords - 1);
}

int32_t tJamMessageBase::FillWindow(tFile& F, int32_t start, void* buf, int32_t count) {
  int32_t got = 0;
  SharedReadAt(F, start, buf, count, got);
  int32_t error = GetFileError(&F);
  if (error != 0 && error != kErrReadNothing) LastError = error;
  return got;
}

bool tJamMessageBase::LoadIndex(int32_t msgNum, JamIndexRecord& rec) {
  int64_t k = int64_t(msgNum) - int64_t(State.BaseHeader.BaseMsgNum.Get());
  if (k < 0 || !State.IndexFile || !State.IndexFile->IsOpen) return false;
  if (!Cache.Index.Holds(k)) {
    Cache.Index.Start = int32_t(std::max<int64_t>(0, k - kIndexWindowBack));
    Cache.Index.Length = 0;
    int32_t got = FillWindow(*State.IndexFile, Cache.Index.Start, IndexBuffer.data(), kJamIndexWindow);
    Cache.Index.Length = std::clamp(got, int32_t(0), kJamIndexWindow);
    if (!Cache.Index.Holds(k)) {
      Cache.IndexRecords = -1;  // shorter than seen before: measured again
      return false;
    }
  }
  rec = IndexBuffer[size_t(k - Cache.Index.Start)];
  return true;
}

// Whether navigation passes over message msgNum: no index record, deleted,
// or a header that lies outside .jhr (a damaged index, or another program
// that has written the index record before its header). A deleted header is
// skipped whatever its index record says: other JAM programs mark deletions
// only in the header and leave the index record alone. The header read here
// is kept for the ReadHeader that follows (see PeekedHeader).
bool tJamMessageBase::MessageSkipped(int32_t msgNum) {
  Cache.Peeked = {};
  JamIndexRecord rec;
  if (!LoadIndex(msgNum, rec)) return true;
  int32_t offset = rec.HdrOffset.Get();
  if (offset < 0) return true;
  if (int64_t(offset) + kJamFixedHeaderSize > Cache.HeaderFileSize) {
    Cache.HeaderFileSize = State.HeaderFile->FileSize();
    if (int64_t(offset) + kJamFixedHeaderSize > Cache.HeaderFileSize) return true;
  }
  int32_t got = 0;
  if (ReadHeaderBytes(offset, PeekedHeader.data(), kHeaderFirstRead, got) != 0 || got < kJamFixedHeaderSize)
    return true;
  Cache.Peeked.Offset = offset;
  Cache.Peeked.Bytes = got;
  // A header that is not one is not skipped: ReadHeader reports it.
  if (std::memcmp(PeekedHeader.data(), kJamSignature, 4) != 0) return false;
  JamMessageHeader fixed;
  std::memcpy(&fixed, PeekedHeader.data(), sizeof fixed);
  return (fixed.Attribute.Get() & kJamAttrDeleted) != 0;
}

bool tJamMessageBase::Found() {
  int64_t base = State.BaseHeader.BaseMsgNum.Get();
  return State.Cursor >= base && State.Cursor <= HighestReaching(State.Cursor);
}

void tJamMessageBase::SeekFrom(int32_t msgNum) {
  int64_t lowest = int64_t(State.BaseHeader.BaseMsgNum.Get()) - 1;
  State.Cursor = int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(msgNum) - 1, lowest), INT32_MAX - 1));
  SeekNext();
}

void tJamMessageBase::SeekNext() {
  Cache.Peeked = {};
  if (State.Cursor <= HighestReaching(int64_t(State.Cursor) + 1)) ++State.Cursor;
  while (State.Cursor <= HighestReaching(State.Cursor) && MessageSkipped(State.Cursor)) ++State.Cursor;
}

void tJamMessageBase::SeekPrevious() {
  Cache.Peeked = {};
  const int32_t lowest = int32_t(State.BaseHeader.BaseMsgNum.Get());
  // From far beyond the end, start at the end instead of stepping back to it.
  State.Cursor = std::min(State.Cursor, HighestReaching(int64_t(State.Cursor) - 1) + 1);
  if (State.Cursor >= lowest) --State.Cursor;
  while (State.Cursor >= lowest && MessageSkipped(State.Cursor)) --State.Cursor;
}

void tJamMessageBase::FindToUserFirst(const std::string& name, const std::string& handle) {
  State.SearchName = name.substr(0, kMaxSearchName);
  State.SearchHandle = handle.substr(0, kMaxSearchName);
  State.SearchNameCrc = LowerNameCrc(State.SearchName);
  State.SearchHandleCrc = LowerNameCrc(State.SearchHandle);
  State.Cursor = int32_t(State.BaseHeader.BaseMsgNum.Get()) - 1;
  FindToUserNext();
}

void tJamMessageBase::FindToUserNext() {
  Cache.Peeked = {};
  const int32_t highest = GetHighestNumber();
  const std::string name = UpperCase437(State.SearchName);
  const std::string handle = UpperCase437(State.SearchHandle);
  LastError = 0;
  while (State.Cursor <= highest) {
    ++State.Cursor;
    if (State.Cursor > highest) break;
    JamIndexRecord rec;
    if (!LoadIndex(State.Cursor, rec)) {
      if (LastError != 0) break;
      continue;
    }
    if (rec.HdrOffset.Get() < 0) continue;
    // An empty name or handle (its CRC is all ones, like a deleted record)
    // addresses nobody.
    bool crcMatches = (!name.empty() && rec.ToCrc.Get() == State.SearchNameCrc) ||
                      (!handle.empty() && rec.ToCrc.Get() == State.SearchHandleCrc);
    if (!crcMatches) continue;
    ReadHeader();
    if (LastError == kErrJamDamaged) continue;
    if (LastError != 0) break;
    if (IsReceived() || IsDeleted()) continue;
    std::string receiver = UpperCase437(State.ToName);
    if ((!name.empty() && receiver == name) || (!handle.empty() && receiver == handle)) return;
  }
  // Ended (or stopped by an I/O error): the search cursor stands on nothing.
  State.Cursor = std::max(State.Cursor, highest + 1);
}
