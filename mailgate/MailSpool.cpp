#include "mailgate/MailSpool.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/ExitHandlers.h"
#include "mailgate/FatalError.h"
#include "mailgate/MailText.h"
#include "runtime/FileObject.h"
#include "runtime/SystemLog.h"

void AssignSpool(tFile& F, const std::string& fileName) {
  F.Assign(fileName);
  F.FileMode = kModeExclusiveReadWrite;
  F.Privacy = FilePrivacy::Private;
}

SpoolRecord MakeSpoolRecord(const std::string& name, int32_t area, int32_t msgNum,
                            std::string_view text, SpoolDirection direction) {
  SpoolRecord rec;
  rec.Name = name;
  rec.MsgNum = msgNum;
  rec.Area = area;
  rec.TextSize = int32_t(TextOf(text).size() + 1);
  rec.Attribute = direction == SpoolDirection::Incoming ? kSpoolIncoming : 0;
  rec.Tries = 0;
  return rec;
}

std::string SpoolEntryName(const SpoolRecord& rec) {
  std::string name;
  for (char c : rec.Name.Get())
    if (c != '\0') name += c == '\x01' ? '@' : c;
  return name;
}

std::string CheckSpoolEntry(const SpoolRecord& rec, int64_t entryOffset, int64_t fileSize) {
  int32_t size = rec.TextSize;
  if (size < 1 || size_t(size) > kMessageTextBytes)
    return "text size " + std::to_string(size) + " of the entry at byte " +
           std::to_string(entryOffset) + " is outside 1.." + std::to_string(kMessageTextBytes);
  if (entryOffset + kSpoolRecordSize + size > fileSize)
    return "the entry at byte " + std::to_string(entryOffset) + " (text size " +
           std::to_string(size) + ") runs past the end of the file (" + std::to_string(fileSize) +
           " bytes)";
  return {};
}

namespace {

// End of the last whole entry that this process has checked or written, per
// spool file; saves walking the file again on every append of a collection.
std::map<std::string, int64_t>& CheckedEnds() {
  static std::map<std::string, int64_t> ends;
  return ends;
}

// Cuts off a partial entry at the end of the spool, left behind by a process
// that died while appending. Entries are walked by their sizes; a damaged
// size in the middle is left for the toss to report.
void CutPartialTail(tFile& F, const std::string& fileName) {
  int64_t size = F.FileSize();
  auto known = CheckedEnds().find(fileName);
  if (known != CheckedEnds().end() && known->second == size) return;
  int64_t pos = 0;
  while (pos < size) {
    SpoolRecord rec;
    if (size - pos < kSpoolRecordSize) break;
    F.Seek(pos);
    if (F.BlockRead(&rec, kSpoolRecordSize) != kSpoolRecordSize || F.IOResult() != 0) return;
    int32_t textSize = rec.TextSize;
    if (textSize < 1 || size_t(textSize) > kMessageTextBytes) return;  // damaged: leave it
    if (pos + kSpoolRecordSize + textSize > size) break;
    pos += kSpoolRecordSize + textSize;
  }
  if (pos < size) {
    if (ftruncate(F.Handle(), pos) != 0) return;
    LogEntry('!', "Removed an incomplete entry at the end of " + fileName + " (" +
                      std::to_string(size - pos) + " bytes)");
  }
  CheckedEnds()[fileName] = pos;
}

}  // namespace

void AppendSpool(const std::string& fileName, const std::string& name, int32_t area,
                 int32_t msgNum, std::string_view text, SpoolDirection direction) {
  DeferStop hold;
  tFile F;
  OpenSpoolForAppend(F, fileName);
  AppendSpoolEntry(F, fileName, MakeSpoolRecord(name, area, msgNum, text, direction), text);
  F.Close();
}

void OpenSpoolForAppend(tFile& F, const std::string& fileName) {
  AssignSpool(F, fileName);
  // Never create over an existing spool: a file that is there but cannot be
  // opened (in use, no access) must not be emptied.
  if (!F.Open(1) && !F.CreateNew(1) && !F.Open(1))
    FatalError("Unable to update article file! (" + fileName + ")");
}

namespace {

// Appends the entries in one write at the end of the open spool, flushed
// when asked; returns the offset of the first. Never leaves half an entry.
int64_t WriteEntries(tFile& F, const std::string& fileName, const std::vector<SpoolRecord>& records,
                     const std::vector<std::string_view>& texts, SpoolFlush flush, std::vector<char>& block) {
  DeferStop hold;
  CutPartialTail(F, fileName);
  int64_t start = F.FileSize();

  block.clear();
  for (size_t i = 0; i < records.size() && i < texts.size(); ++i) {
    const SpoolRecord& rec = records[i];
    size_t textSize = size_t(int32_t(rec.TextSize));
    size_t at = block.size();
    block.resize(at + size_t(kSpoolRecordSize) + textSize, '\0');
    std::memcpy(block.data() + at, &rec, kSpoolRecordSize);
    std::memcpy(block.data() + at + kSpoolRecordSize, texts[i].data(), std::min(textSize - 1, texts[i].size()));
  }

  F.Seek(start);
  int32_t written = F.BlockWrite(block.data(), int32_t(block.size()));
  bool ok = F.IOResult() == 0 && written == int32_t(block.size()) &&
            (flush == SpoolFlush::Later || F.Os.Sync() == 0);
  if (!ok) {
    // Never leave half an entry behind: the next reader would take the
    // rest of the file for its text.
    if (ftruncate(F.Handle(), start) == 0) F.Os.Sync();
    CheckedEnds()[fileName] = start;
    F.Close();
    FatalError("Unable to update article file! (" + fileName + ")");
  }
  CheckedEnds()[fileName] = start + int64_t(block.size());
  return start;
}

}  // namespace

int64_t AppendSpoolEntry(tFile& F, const std::string& fileName, const SpoolRecord& rec, std::string_view text) {
  std::vector<char> block;
  return WriteEntries(F, fileName, {rec}, {text}, SpoolFlush::Now, block);
}

SpoolAppender::SpoolAppender(std::string fileName) : FileName(std::move(fileName)) {}

SpoolAppender::~SpoolAppender() { F.Close(); }

void SpoolAppender::Append(const std::vector<SpoolRecord>& records,
                           const std::vector<std::string_view>& texts, SpoolFlush flush) {
  if (!F.IsOpen) OpenSpoolForAppend(F, FileName);
  WriteEntries(F, FileName, records, texts, flush, Block);
  Unflushed = Unflushed || flush == SpoolFlush::Later;
}

bool SpoolAppender::Sync() {
  if (!F.IsOpen || !Unflushed) return true;
  if (F.Os.Sync() != 0) return false;
  Unflushed = false;
  return true;
}
