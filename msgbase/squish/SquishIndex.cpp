// The Squish index (.sqi) in memory: loaded whole, sized from the file,
// checked against the base header under the lock, and written back from the
// first entry that changed.
//
// Entries are kept in message-number order. A rewrite that a crash cut short
// (entries shifted after a removal, half of them written) leaves an entry
// twice; loading drops every entry whose number does not rise, which gives
// back the index as it was meant to be.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "msgbase/squish/SquishMessageBase.h"
#include "platform/ErrorCodes.h"
#include "platform/OsFile.h"
#include "platform/TruncateFile.h"
#include "runtime/FileLayers.h"

uint32_t SquishHash(const std::string& name) {
  uint32_t h = 0;
  for (char c : name) {
    uint8_t b = uint8_t(c);
    if (b >= 'A' && b <= 'Z') b = uint8_t(b + ('a' - 'A'));
    h = (h << 4) + b;
    uint32_t g = h & 0xF0000000u;
    if (g != 0) h = h | (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

uint32_t SquishIndexHash(const SquishMessageHeader& header) {
  uint32_t hash = SquishHash(std::string(header.To, strnlen(header.To, sizeof header.To)));
  return (header.Attribute.Get() & kSquishAttrRead) != 0 ? hash | kSquishHashRead : hash;
}

int32_t tSquishMessageBase::LoadIndex() {
  tFile& F = *State.IndexFile;
  int64_t onDisk = std::min<int64_t>(F.FileSize(), INT32_MAX / int64_t(sizeof(SquishIndexEntry)));
  int32_t error = GetFileError(&F);
  if (error != 0) return error;
  std::vector<SquishIndexEntry> raw(size_t(std::max<int64_t>(onDisk, 0)));
  int32_t got = 0;
  if (!raw.empty()) {
    F.Seek(0);
    SharedRead(F, raw.data(), int32_t(raw.size()), got);
    error = GetFileError(&F);
    if (error != 0 && error != kErrReadNothing) return error;
  }
  raw.resize(size_t(std::max(got, int32_t(0))));

  State.Index.clear();
  State.Index.reserve(raw.size());
  State.HighestIndexedFrame = 0;
  int64_t previous = -1;
  for (const SquishIndexEntry& entry : raw) {
    int64_t number = entry.MsgNumber.Get();
    if (number <= previous || number > INT32_MAX || entry.FrameOffset.Get() == 0) continue;
    previous = number;
    State.Index.push_back(entry);
    State.HighestIndexedFrame = std::max(State.HighestIndexedFrame, entry.FrameOffset.Get());
  }
  State.IndexEntriesOnDisk = raw.size();
  State.IndexDirtyFrom = State.Index.size() == raw.size() ? SIZE_MAX : 0;
  if (State.IndexDirtyFrom == SIZE_MAX) RememberIndex();
  else State.IndexKnown = false;  // the file still holds what loading dropped
  return 0;
}

void tSquishMessageBase::RememberIndex() {
  struct stat st {};
  State.IndexKnown = ::fstat(State.IndexFile->Handle(), &st) == 0;
  State.KnownHeader = State.Header;
  State.KnownIndexSize = st.st_size;
  State.KnownIndexChange = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// The index in memory is the file's while the header just read is the one
// remembered (so no writer has committed since) and .sqi has neither grown,
// shrunk nor been written (a writer that died before its header).
bool tSquishMessageBase::IndexUnchanged() {
  if (!State.IndexKnown) return false;
  struct stat st {};
  if (::fstat(State.IndexFile->Handle(), &st) != 0) return false;
  return std::memcmp(&State.KnownHeader, &State.Header, sizeof State.Header) == 0 &&
         State.KnownIndexSize == st.st_size &&
         State.KnownIndexChange == int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

int32_t tSquishMessageBase::WriteIndex() {
  const size_t count = State.Index.size();
  if (State.IndexDirtyFrom >= count && State.IndexEntriesOnDisk == count) return 0;
  tFile& F = *State.IndexFile;
  size_t from = std::min(State.IndexDirtyFrom, std::min(count, State.IndexEntriesOnDisk));
  int32_t error = 0;
  if (from < count) {
    F.Seek(int64_t(from));
    SharedWrite(F, State.Index.data() + from, int32_t(count - from));
    error = GetFileError(&F);
  }
  if (error == 0 && State.IndexEntriesOnDisk > count) {
    error = TruncateFile(F.Os, int64_t(count * sizeof(SquishIndexEntry)));
  }
  if (error == 0) {
    State.IndexEntriesOnDisk = count;
    State.IndexDirtyFrom = SIZE_MAX;
  }
  return error;
}

// Under the lock the index is the list of messages: a writer killed between
// writing the index and the header left the header behind it. The header's
// counts, its chain ends, the next number and the append point are made to
// agree with the index, so no number is handed out twice and no new frame is
// put over an indexed one.
void tSquishMessageBase::RepairHeaderFromIndex() {
  SquishBaseHeader& h = State.Header;
  const uint32_t count = uint32_t(State.Index.size());
  // Squish readers refuse a base whose HighMsg is not NumMsg.
  h.NumMsg = count;
  h.HighMsg = count;
  if (count > 0) {
    uint32_t last = State.Index.back().MsgNumber.Get();
    if (h.Uid.Get() <= last) h.Uid = last + 1;
    h.BeginFrame = State.Index.front().FrameOffset.Get();
    h.LastFrame = State.Index.back().FrameOffset.Get();
  } else {
    h.BeginFrame = 0;
    h.LastFrame = 0;
  }
  if (h.Uid.Get() == 0) h.Uid = 1;
  uint32_t end = h.EndFrame.Get();
  if (end < uint32_t(State.HeaderLength) || (count > 0 && State.HighestIndexedFrame >= end)) {
    int64_t size = State.DataFile->FileSize();
    GetFileError(State.DataFile.get());
    h.EndFrame = uint32_t(std::clamp<int64_t>(size, State.HeaderLength, INT32_MAX));
  }
}
