// Area lookup in messages.ra / messages.qor / messages.rdx, and the typed
// base path.
#include "msgbase/MessageAreas.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/OpenMode.h"
#include "runtime/CachedFile.h"
#include "runtime/Config.h"
#include "platform/FileSystem.h"
#include "runtime/FileLayers.h"

namespace {

// messages.ra -> messages.rdx
std::string IndexNameOf(const std::string& areaFile) {
  size_t dot = areaFile.find_last_of('.');
  size_t slash = areaFile.find_last_of("/\\");
  return (dot == std::string::npos || (slash != std::string::npos && dot < slash))
             ? areaFile + ".rdx"
             : areaFile.substr(0, dot) + ".rdx";
}

// The three area files, held in memory while they do not change: a toss
// looks an area up for every message it stores. The news server's threads
// share them, each file behind its own lock.
tCachedFile& CachedAreaFile(const std::string& name) {
  static tCachedFile ra, qor, rdx;
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".rdx") == 0) return rdx;
  if (name.size() >= 4 && SameNameIgnoringCase(name.substr(name.size() - 4), ".qor")) return qor;
  return ra;
}

// Reads record number recordNumber (1-based) of recSize bytes into rec
// straight from the file; false only when it cannot be opened.
bool ReadRecordFromFile(const std::string& fileName, int32_t recSize, uint16_t recordNumber, void* rec) {
  std::unique_ptr<tFile> F;
  if (OpenFile(F, fileName, recSize, kModeReadShared, CreateIfMissing::No, FatalOnError::No) != 0) {
    CloseFile(F);
    return false;
  }
  if (recordNumber > 0) {
    SeekRecord(*F, recordNumber - 1);
    std::vector<uint8_t> buffer(size_t(recSize), 0);
    ReadRecords(*F, buffer.data(), 1);
    std::memcpy(rec, buffer.data(), buffer.size());
    F->IOResult();
  }
  CloseFile(F);
  return true;
}

// As ReadRecordFromFile, from the copy in memory when the file is small.
bool ReadRecordOf(const std::string& fileName, int32_t recSize, uint16_t recordNumber, void* rec) {
  tCachedFile& cache = CachedAreaFile(fileName);
  {
    std::lock_guard<std::mutex> hold(cache.Lock());
    switch (cache.Refresh(fileName)) {
      case tCachedFile::State::Missing: return false;
      case tCachedFile::State::Cached: {
        const std::string& bytes = cache.Bytes();
        size_t at = size_t(recordNumber - 1) * size_t(recSize);
        if (recordNumber > 0 && at + size_t(recSize) <= bytes.size()) std::memcpy(rec, bytes.data() + at, size_t(recSize));
        return true;
      }
      case tCachedFile::State::TooLarge: break;
    }
  }
  return ReadRecordFromFile(fileName, recSize, recordNumber, rec);
}

// The record number of areaNum from the copies in memory: 0 none, -1 when
// the files must be read (too large to hold).
int32_t CachedRecordNumber(const std::string& areaFile, uint16_t areaNum) {
  const std::string index = IndexNameOf(areaFile);
  tCachedFile& rdx = CachedAreaFile(index);
  {
    std::lock_guard<std::mutex> hold(rdx.Lock());
    switch (rdx.Refresh(index)) {
      case tCachedFile::State::Cached: {
        const std::string& bytes = rdx.Bytes();
        size_t at = size_t(areaNum - 1) * 2;
        if (at + 2 > bytes.size()) return 0;
        return int32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
      }
      case tCachedFile::State::TooLarge: return -1;
      case tCachedFile::State::Missing: break;
    }
  }
  tCachedFile& ra = CachedAreaFile(areaFile);
  std::lock_guard<std::mutex> hold(ra.Lock());
  switch (ra.Refresh(areaFile)) {
    case tCachedFile::State::Missing: return 0;
    case tCachedFile::State::TooLarge: return -1;
    case tCachedFile::State::Cached: break;
  }
  const std::string& bytes = ra.Bytes();
  size_t records = std::min<size_t>(bytes.size() / sizeof(MessageAreaRecord), 0xFFFF);
  for (size_t i = 0; i < records; ++i) {
    le16 number;
    std::memcpy(&number, bytes.data() + i * sizeof(MessageAreaRecord), sizeof number);
    if (number.Get() == areaNum) return int32_t(i + 1);
  }
  return 0;
}

}  // namespace

uint16_t GetAreaRecordNumber(uint16_t areaNum) {
  if (areaNum < 1) areaNum = 1;
  const std::string& areaFile = DataFileName("messages.ra");
  int32_t cached = CachedRecordNumber(areaFile, areaNum);
  if (cached >= 0) return uint16_t(cached);

  std::unique_ptr<tFile> F;
  // The index is optional; most systems have none, and a missing file is not
  // worth the seven attempts of an open on every lookup.
  const std::string index = ResolveNameCase(IndexNameOf(areaFile));
  if (PathExists(index) &&
      OpenFile(F, index, 2, kModeReadShared, CreateIfMissing::No, FatalOnError::No) == 0) {
    SeekRecord(*F, areaNum - 1);
    le16 word;
    ReadRecords(*F, &word, 1);
    F->IOResult();
    CloseFile(F);
    return word;
  }
  CloseFile(F);

  if (OpenFile(F, areaFile, int32_t(sizeof(MessageAreaRecord)), kModeReadShared, CreateIfMissing::No,
               FatalOnError::No) != 0) {
    CloseFile(F);
    return 0;
  }
  uint16_t result = 0;
  MessageAreaRecord rec;
  for (uint32_t number = 1; number <= 0xFFFF; ++number) {
    if (F->BlockRead(&rec, 1) != 1) break;
    if (rec.AreaNum.Get() == areaNum) {
      result = uint16_t(number);
      break;
    }
  }
  F->IOResult();
  CloseFile(F);
  return result;
}

bool ReadMessageArea(MessageAreaRecord& rec, uint16_t areaOrRecord, AreaLookup by) {
  rec = MessageAreaRecord{};
  uint16_t number = by == AreaLookup::ByAreaNumber ? GetAreaRecordNumber(areaOrRecord) : areaOrRecord;
  return ReadRecordOf(DataFileName("messages.ra"), int32_t(sizeof rec), number, &rec);
}

bool ReadMessageAreaExt(MessageAreaExtRecord& rec, uint16_t areaOrRecord, AreaLookup by) {
  rec = MessageAreaExtRecord{};
  uint16_t number = by == AreaLookup::ByAreaNumber ? GetAreaRecordNumber(areaOrRecord) : areaOrRecord;
  return ReadRecordOf(DataFileName("messages.qor"), int32_t(sizeof rec), number, &rec);
}

std::string MakeMessageBasePath(uint16_t areaNum, const std::string& basePath, uint8_t attribute,
                                uint8_t extAttribute) {
  if (ReadBit(attribute, kAttrJamBase)) return "J" + basePath;
  if (ReadBit(extAttribute, kExtAttrSquishBase)) return "S" + basePath;
  char board[8];
  // Boards are 1 to 200; a larger area number gets board 0, which the Hudson
  // base refuses, instead of three of its digits naming another area's board.
  std::snprintf(board, sizeof board, "%03u", areaNum <= 200 ? unsigned(areaNum) : 0u);
  std::string dir = ConfigurationLoaded() ? Config().MsgBasePath.Get() : std::string();
  std::string typed = "H";  // built by appending: "H" + string trips a false GCC 12 -O3 warning
  typed += board;
  typed += dir;
  return typed;
}

