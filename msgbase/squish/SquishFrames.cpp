// Frames of a Squish data file: reading and writing frame headers, the free
// chain and its reuse, and taking a message out of the base.
//
// Frame offsets come from disk, so every one is checked before it is used:
// it must lie behind the base header and hold a frame header with the Squish
// frame id. The message chain is relinked from the index (whose neighbours
// are known to be messages), never from the links a damaged frame claims;
// the free chain is walked a bounded number of steps and stops at the first
// frame that is not free.
#include <algorithm>
#include <cstring>
#include <vector>

#include "msgbase/squish/SquishMessageBase.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileLayers.h"

bool tSquishMessageBase::ReadFrameHeader(uint32_t offset, SquishFrameHeader& frame) {
  frame = SquishFrameHeader{};
  if (offset < uint32_t(State.HeaderLength) || offset > uint32_t(INT32_MAX)) return false;
  tFile& F = *State.DataFile;
  int32_t want = std::min<int32_t>(State.FrameHeaderSize, int32_t(sizeof frame));
  F.Seek(offset);
  int32_t got = 0;
  SharedRead(F, &frame, want, got);
  int32_t error = GetFileError(&F);
  if (error != 0 && error != kErrReadNothing) LastError = error;
  if (got != want || frame.Id.Get() != kSquishFrameId) {
    frame = SquishFrameHeader{};
    return false;
  }
  return true;
}

int32_t tSquishMessageBase::WriteFrameHeader(uint32_t offset, const SquishFrameHeader& frame) {
  std::vector<uint8_t> bytes(size_t(State.FrameHeaderSize), 0);
  std::memcpy(bytes.data(), &frame, std::min(bytes.size(), sizeof frame));
  tFile& F = *State.DataFile;
  F.Seek(offset);
  SharedWrite(F, bytes.data(), int32_t(bytes.size()));
  return GetFileError(&F);
}

// Sets NextFrame (next true) or PrevFrame of the frame at offset, when a
// frame is there.
int32_t tSquishMessageBase::WriteFrameLink(uint32_t offset, bool next, uint32_t value) {
  SquishFrameHeader frame;
  if (!ReadFrameHeader(offset, frame)) return 0;
  uint8_t bytes[4];
  PutLE32(bytes, value);
  tFile& F = *State.DataFile;
  F.Seek(int64_t(offset) + (next ? offsetof(SquishFrameHeader, NextFrame) : offsetof(SquishFrameHeader, PrevFrame)));
  SharedWrite(F, bytes, 4);
  return GetFileError(&F);
}

bool tSquishMessageBase::InIndex(uint32_t offset) const {
  return std::any_of(State.Index.begin(), State.Index.end(),
                     [offset](const SquishIndexEntry& e) { return e.FrameOffset.Get() == offset; });
}

void tSquishMessageBase::LoadFreeList() {
  State.FreeList.clear();
  State.FreeListContinues = 0;
  State.FreeListLoaded = true;
  uint32_t at = State.Header.FreeFrame.Get();
  while (at != 0 && State.FreeList.size() < size_t(kSquishFreeListSize)) {
    SquishFrameHeader frame;
    bool seen = std::any_of(State.FreeList.begin(), State.FreeList.end(), [at](const FreeFrame& f) { return f.Offset == at; });
    if (seen || !ReadFrameHeader(at, frame) || frame.FrameType.Get() != kSquishFrameFree || InIndex(at)) return;
    State.FreeList.push_back({at, frame.FrameLength.Get()});
    at = frame.NextFrame.Get();
  }
  State.FreeListContinues = at;
}

namespace {
// Whether reusing the free frame at offset with its claimed length would
// reach over a message frame (a free frame with a damaged length).
bool Overlaps(const std::vector<SquishIndexEntry>& index, uint64_t from, uint64_t to) {
  return std::any_of(index.begin(), index.end(), [&](const SquishIndexEntry& e) {
    return e.FrameOffset.Get() >= from && e.FrameOffset.Get() < to;
  });
}
}  // namespace

bool tSquishMessageBase::TakeFreeFrame(uint32_t needed, uint32_t& offset, uint32_t& length) {
  if (!State.FreeListLoaded) LoadFreeList();
  std::vector<FreeFrame>& list = State.FreeList;
  size_t best = SIZE_MAX;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Length <= needed) continue;
    if (best != SIZE_MAX && list[i].Length >= list[best].Length) continue;
    uint64_t from = list[i].Offset, to = from + uint64_t(State.FrameHeaderSize) + list[i].Length;
    if (to > uint64_t(INT32_MAX) || Overlaps(State.Index, from, to)) continue;
    best = i;
  }
  if (best == SIZE_MAX) return false;
  offset = list[best].Offset;
  length = list[best].Length;
  uint32_t prev = best > 0 ? list[best - 1].Offset : 0;
  uint32_t next = best + 1 < list.size() ? list[best + 1].Offset : State.FreeListContinues;
  if (prev != 0) WriteFrameLink(prev, true, next);
  else State.Header.FreeFrame = next;
  if (next != 0) WriteFrameLink(next, false, prev);
  else State.Header.LastFreeFrame = prev;
  list.erase(list.begin() + std::ptrdiff_t(best));
  return true;
}

// Takes the message at index position (0-based) out of the base: out of the
// index first (written at once, so a crash after it leaves at worst a frame
// that belongs to no chain), then out of the message chain and onto the end
// of the free chain.
int32_t tSquishMessageBase::RemoveAt(size_t position) {
  if (position >= State.Index.size()) return 0;
  const uint32_t offset = State.Index[position].FrameOffset.Get();
  const uint32_t prev = position > 0 ? State.Index[position - 1].FrameOffset.Get() : 0;
  const uint32_t next = position + 1 < State.Index.size() ? State.Index[position + 1].FrameOffset.Get() : 0;
  State.Index.erase(State.Index.begin() + std::ptrdiff_t(position));
  State.IndexDirtyFrom = std::min(State.IndexDirtyFrom, position);
  SquishBaseHeader& h = State.Header;
  h.NumMsg = uint32_t(State.Index.size());
  h.HighMsg = uint32_t(State.Index.size());
  h.BeginFrame = State.Index.empty() ? 0 : State.Index.front().FrameOffset.Get();
  h.LastFrame = State.Index.empty() ? 0 : State.Index.back().FrameOffset.Get();
  // The cursor keeps standing on the same message, or just before the
  // place of the one removed, so that SeekNext goes on with the next.
  if (State.Cursor > int32_t(position)) --State.Cursor;
  int32_t error = WriteIndex();
  if (error != 0) return error;

  if (prev != 0) WriteFrameLink(prev, true, next);
  if (next != 0) WriteFrameLink(next, false, prev);
  SquishFrameHeader frame;
  if (!ReadFrameHeader(offset, frame) || frame.FrameType.Get() != kSquishFrameMessage) return 0;  // leave it alone
  SquishFrameHeader tail;
  uint32_t tailOffset = h.LastFreeFrame.Get();
  bool tailIsFree = tailOffset != 0 && tailOffset != offset && ReadFrameHeader(tailOffset, tail) &&
                    tail.FrameType.Get() == kSquishFrameFree && !InIndex(tailOffset);
  frame.NextFrame = 0;
  frame.PrevFrame = tailIsFree ? tailOffset : 0;
  frame.MsgLength = 0;
  frame.ControlLength = 0;
  frame.FrameType = kSquishFrameFree;
  error = WriteFrameHeader(offset, frame);
  if (error != 0) return error;
  if (tailIsFree) WriteFrameLink(tailOffset, true, offset);
  else h.FreeFrame = offset;
  h.LastFreeFrame = offset;
  State.FreeListLoaded = false;  // walked again when a frame is wanted
  return 0;
}
