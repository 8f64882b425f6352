#include "mailgate/SpoolToss.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ExitHandlers.h"
#include "mailgate/FatalError.h"
#include "mailgate/MailConsole.h"
#include "mailgate/MailText.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileObject.h"
#include "runtime/SystemLog.h"

namespace {

// Sync points: the bases written and then the marks go to disk together at
// least this often, and before the spool is removed or rewritten.
constexpr int32_t kSyncEveryMessages = 5000;
constexpr int64_t kSyncEveryMs = 2000;

// Sets the entry's Attribute in place. The page cache outlives a killed
// process, so the mark holds against kill -9 without a flush; against a power
// loss the sync points stand (see SpoolToss.h).
bool SetAttribute(tFile& F, int64_t entryOffset, int32_t value) {
  sle32 attribute = value;
  F.Seek(entryOffset + kSpoolAttributeOffset);
  int32_t n = F.BlockWrite(&attribute, sizeof attribute);
  return F.IOResult() == 0 && n == int32_t(sizeof attribute);
}

// An entry cut short at the very end of the spool: a record that is not
// whole, or a text that runs past the end without its zero byte. Its
// collection was killed before the message was deleted on the server. A
// text that runs past the end over zero bytes has run into later entries:
// that is a damaged size, not a short tail.
bool IncompleteTail(tFile& F, int64_t entryOffset, int64_t fileSize, int32_t recordBytes,
                    const SpoolRecord& rec) {
  if (recordBytes < kSpoolRecordSize) return true;
  int32_t size = rec.TextSize;
  if (size < 1 || size_t(size) > kMessageTextBytes) return false;
  int64_t textStart = entryOffset + kSpoolRecordSize;
  if (textStart + size <= fileSize) return false;
  std::string rest(size_t(fileSize - textStart), '\0');
  F.Seek(textStart);
  if (!rest.empty() && F.BlockRead(rest.data(), int32_t(rest.size())) != int32_t(rest.size())) return false;
  if (F.IOResult() != 0) return false;
  return rest.find('\0') == std::string::npos;
}

// Reads the spool front to back through a window, so that small entries
// cost no read each. Only the entry being tossed is ever written (its
// marks), and it has been read already.
class SpoolReader {
 public:
  explicit SpoolReader(tFile& F) : File(F), Window(size_t(kWindow)) {}
  // count bytes at offset into buf; the number read. I/O errors stay in
  // File for IOResult.
  int32_t Read(int64_t offset, void* buf, int32_t count) {
    if (count > kWindow / 2) {
      File.Seek(offset);
      return File.BlockRead(buf, count);
    }
    if (offset < Start || offset + count > Start + Length) {
      File.Seek(offset);
      Start = offset;
      Length = std::max(0, File.BlockRead(Window.data(), kWindow));
    }
    int32_t got = int32_t(std::clamp<int64_t>(Start + Length - offset, 0, count));
    if (got > 0) std::memcpy(buf, Window.data() + (offset - Start), size_t(got));
    return got;
  }

 private:
  static constexpr int32_t kWindow = 64 * 1024;
  tFile& File;
  std::vector<char> Window;
  int64_t Start = 0;
  int32_t Length = 0;
};

// Makes what was stored so far and the marks durable together.
void SyncPoint(tFile& F, const SpoolDurable& MakeDurable) {
  if (MakeDurable) MakeDurable();
  if (F.Os.Sync() != 0) LogEntry('!', "Unable to flush " + F.FileName + " to disk");
}

// Rewrites the spool with the entries that still wait.
bool KeepWaitingEntries(tFile& F, const std::string& fileName, std::string& text) {
  std::string workName = fileName + ".$$$";
  tFile W;
  AssignSpool(W, workName);
  if (!W.Create(1)) return false;
  int64_t size = F.FileSize(), pos = 0;
  bool ok = true;
  while (ok && pos + kSpoolRecordSize <= size) {
    SpoolRecord rec;
    F.Seek(pos);
    ok = F.BlockRead(&rec, kSpoolRecordSize) == kSpoolRecordSize && F.IOResult() == 0 &&
         CheckSpoolEntry(rec, pos, size).empty();
    if (!ok) break;
    int32_t textSize = rec.TextSize;
    if ((int32_t(rec.Attribute) & kSpoolSent) == 0) {
      text.resize(size_t(textSize));
      ok = F.BlockRead(text.data(), textSize) == textSize && F.IOResult() == 0 &&
           W.BlockWrite(&rec, kSpoolRecordSize) == kSpoolRecordSize &&
           W.BlockWrite(text.data(), textSize) == textSize && W.IOResult() == 0;
    }
    pos += kSpoolRecordSize + textSize;
  }
  ok = ok && W.Os.Sync() == 0;
  W.Close();
  if (ok) ok = std::rename(workName.c_str(), fileName.c_str()) == 0;
  if (!ok) std::remove(workName.c_str());
  return ok;
}

}  // namespace

void TossSpool(const std::string& FileName, const SpoolImporter& Import, const SpoolPostedCheck& WasPosted,
               const SpoolDurable& MakeDurable) {
  std::string text;
  try {
    text.reserve(kMessageTextBytes);
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory to setup buffer");
  }

  LogEntry('>', "Tossing articles into message base");
  BulletLine("Tossing articles into message base");

  tFile F;
  AssignSpool(F, FileName);
  if (!F.Open(1)) {
    int code = F.IOResult();
    if (code == kErrFileNotFound || code == kErrPathNotFound || code == 0) {
      ConsoleLine("   (no articles to process)");
      LogEntry('>', "Tossing completed, no articles processed");
    } else {
      // In use or not readable: the mail in it is kept for the next run.
      ConsoleLine("   (" + FileName + " could not be opened, error " + std::to_string(code) + ")");
      LogEntry('!', "Unable to open " + FileName + " (error " + std::to_string(code) +
                        "), no articles processed");
    }
    return;
  }

  int32_t count = 0, waiting = 0, delivered = 0;
  bool damaged = false;
  std::string lastName;
  int64_t size = F.FileSize(), pos = 0;
  int32_t sinceSync = 0;
  int64_t lastSync = int64_t(MonotonicMilliseconds());
  SpoolReader reader(F);
  while (pos < size) {
    SpoolRecord rec;
    text.clear();
    int32_t got = reader.Read(pos, &rec, kSpoolRecordSize);
    if (F.IOResult() != 0) FatalError("Unable to read article database");
    std::string problem = got == kSpoolRecordSize ? CheckSpoolEntry(rec, pos, size)
                                                  : "incomplete entry record at byte " + std::to_string(pos);
    if (!problem.empty() && IncompleteTail(F, pos, size, got, rec)) {
      // Nothing of it was deleted on the server: the next collection
      // fetches it again.
      DeferStop hold;
      if (ftruncate(F.Handle(), pos) != 0) FatalError("Error occured while trying to update article base");
      LogEntry('!', "Removed an incomplete entry at the end of " + FileName + " (" + std::to_string(size - pos) +
                        " bytes at byte " + std::to_string(pos) + "); its mail is still on the server");
      size = pos;
      break;
    }
    if (!problem.empty()) {
      BulletLine("Damaged entry in " + FileName + ": " + problem);
      ConsoleLine("   (tossing stopped, " + FileName + " kept as it is)");
      LogEntry('!', "Damaged entry in " + FileName + ": " + problem + "; tossing stopped, file kept");
      damaged = true;
      break;
    }
    int32_t textSize = rec.TextSize;
    int64_t entry = pos;
    pos += kSpoolRecordSize + textSize;
    if (int32_t(rec.Attribute) & kSpoolSent) {  // delivered by an interrupted run
      ++delivered;
      continue;
    }
    text.resize(size_t(textSize));
    if (reader.Read(entry + kSpoolRecordSize, text.data(), textSize) != textSize || F.IOResult() != 0)
      FatalError("Error occured while trying to read article text");
    // The text ends with its zero byte; a NUL inside it would cut the rest
    // of the message and becomes a blank.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');

    const int32_t attribute = int32_t(rec.Attribute);
    std::string name = SpoolEntryName(rec);
    if ((attribute & kSpoolPosting) && WasPosted && WasPosted(text, rec)) {
      // The run before was killed between the post and its mark.
      DeferStop hold;
      if (!SetAttribute(F, entry, attribute | kSpoolSent))
        FatalError("Error occured while trying to update article base");
      LogEntry('>', "Message #" + std::to_string(int32_t(rec.MsgNum)) + " for \"" + name +
                        "\" was tossed by an interrupted run, not posted again");
      ++delivered;
      continue;
    }

    std::string reason;
    int32_t rc;
    {
      DeferStop hold;
      if (!SetAttribute(F, entry, attribute | kSpoolPosting))
        FatalError("Error occured while trying to update article base");
      rc = Import(text, rec, reason);
      bool marked = rc == 0 ? SetAttribute(F, entry, attribute | kSpoolPosting | kSpoolSent)
                            : SetAttribute(F, entry, attribute & ~kSpoolPosting);
      if (!marked) FatalError("Error occured while trying to update article base");
      if (++sinceSync >= kSyncEveryMessages || int64_t(MonotonicMilliseconds()) - lastSync >= kSyncEveryMs) {
        SyncPoint(F, MakeDurable);
        sinceSync = 0;
        lastSync = int64_t(MonotonicMilliseconds());
      }
    }
    if (name != lastName) BulletLine("Processing mail from " + name);
    lastName = name;
    if (rc == 0) {
      ++count;
      ++delivered;
    } else {
      ++waiting;
      LogEntry('!', "Message #" + std::to_string(int32_t(rec.MsgNum)) + " for \"" + name +
                        "\" not tossed (" + reason + "), kept in " + FileName);
    }
  }

  LogEntry('>', "Tossing completed (" + std::to_string(count) + " articles processed)");
  ConsoleLine("   (" + std::to_string(count) + " messages processed)");
  if (waiting > 0) ConsoleLine("   (" + std::to_string(waiting) + " messages kept for the next run)");

  // The spool only goes (or shrinks) once what it held is on disk in the
  // bases; a power loss after this point finds each entry either in its base
  // or still waiting.
  {
    DeferStop hold;
    SyncPoint(F, MakeDurable);
  }
  if (damaged) {
    F.Close();
  } else if (waiting == 0) {
    F.Close();
    if (std::remove(FileName.c_str()) != 0)
      LogEntry('!', "Unable to erase " + FileName + " after tossing");
  } else if (delivered > 0) {
    if (!KeepWaitingEntries(F, FileName, text))
      LogEntry('!', "Unable to rewrite " + FileName + "; delivered entries stay marked in it");
    F.Close();
  } else {
    F.Close();
  }
}
