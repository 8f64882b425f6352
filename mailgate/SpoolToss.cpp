#include "mailgate/SpoolToss.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ExitHandlers.h"
#include "mailgate/DiskTrouble.h"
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
  if (F.Os.Sync() != 0) ReportDiskTrouble("Unable to flush " + F.FileName + " to disk");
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

// One toss of an opened spool, a member per step of the loop described in
// SpoolToss.h. Pos is the next entry's offset; the counts feed the report
// and decide whether the spool goes, shrinks or stays.
class SpoolToss {
 public:
  SpoolToss(tFile& F, const std::string& FileName, std::string& Text, const SpoolImporter& Import,
            const SpoolPostedCheck& WasPosted, const SpoolDurable& MakeDurable, const SpoolNotice& Delivered)
      : F(F), FileName(FileName), Text(Text), Import(Import), WasPosted(WasPosted), MakeDurable(MakeDurable),
        DeliveredNotice(Delivered), Reader(F), Size(F.FileSize()), LastSync(int64_t(MonotonicMilliseconds())) {}

  bool WentOverAll() const { return !Damaged && !Stopped; }

  // Every entry in turn, up to the end or a cut-off or damaged entry.
  void TossEntries() {
    while (Pos < Size && !Stopped) {
      SpoolRecord rec;
      Text.clear();
      const int64_t entry = Pos;
      if (!ReadEntryRecord(rec)) break;
      Pos += kSpoolRecordSize + int32_t(rec.TextSize);
      if (int32_t(rec.Attribute) & kSpoolSent) {  // delivered by an interrupted run
        ++Delivered;
        continue;
      }
      ReadEntryText(rec, entry);
      if (PostedByInterruptedRun(rec, entry)) continue;
      PostBetweenMarks(rec, entry);
    }
  }

  void Report() const {
    LogEntry('>', "Tossing completed (" + std::to_string(Count) + " articles processed)");
    ConsoleLine("   (" + std::to_string(Count) + " messages processed)");
    if (Waiting > 0) ConsoleLine("   (" + std::to_string(Waiting) + " messages kept for the next run)");
  }

  // The spool only goes (or shrinks) once what it held is on disk in the
  // bases; a power loss after this point finds each entry either in its base
  // or still waiting. A damaged spool stays as it is.
  void RemoveOrRewrite() {
    {
      DeferStop hold;
      SyncPoint(F, MakeDurable);
    }
    if (!Damaged && !Stopped && Waiting == 0) {
      F.Close();
      if (std::remove(FileName.c_str()) != 0) LogEntry('!', "Unable to erase " + FileName + " after tossing");
      return;
    }
    if (!Damaged && Delivered > 0) {
      const uint64_t mark = DiskFailureMark();
      if (!KeepWaitingEntries(F, FileName, Text)) {
        const std::string what = "Unable to rewrite " + FileName + "; delivered entries stay marked in it";
        if (DiskFailedSince(mark))
          ReportDiskTrouble(what);
        else
          LogEntry('!', what);
      }
    }
    F.Close();
  }

 private:
  // Reads and checks the record at Pos; false when the toss stops there,
  // after cutting off a short tail or reporting the damage.
  bool ReadEntryRecord(SpoolRecord& Rec) {
    const int32_t got = Reader.Read(Pos, &Rec, kSpoolRecordSize);
    if (F.IOResult() != 0) FatalError("Unable to read article database");
    const std::string problem = got == kSpoolRecordSize ? CheckSpoolEntry(Rec, Pos, Size)
                                                        : "incomplete entry record at byte " + std::to_string(Pos);
    if (problem.empty()) return true;
    if (IncompleteTail(F, Pos, Size, got, Rec)) {
      CutIncompleteTail();
    } else {
      BulletLine("Damaged entry in " + FileName + ": " + problem);
      ConsoleLine("   (tossing stopped, " + FileName + " kept as it is)");
      LogEntry('!', "Damaged entry in " + FileName + ": " + problem + "; tossing stopped, file kept");
      Damaged = true;
    }
    return false;
  }

  // Nothing of the entry at Pos was deleted on the server: the next
  // collection fetches it again.
  void CutIncompleteTail() {
    DeferStop hold;
    if (ftruncate(F.Handle(), Pos) != 0) FatalError("Error occured while trying to update article base");
    LogEntry('!', "Removed an incomplete entry at the end of " + FileName + " (" + std::to_string(Size - Pos) +
                      " bytes at byte " + std::to_string(Pos) + "); its mail is still on the server");
    Size = Pos;
  }

  void ReadEntryText(const SpoolRecord& Rec, int64_t Entry) {
    const int32_t textSize = Rec.TextSize;
    Text.resize(size_t(textSize));
    if (Reader.Read(Entry + kSpoolRecordSize, Text.data(), textSize) != textSize || F.IOResult() != 0)
      FatalError("Error occured while trying to read article text");
    // The text ends with its zero byte; a NUL inside it would cut the rest
    // of the message and becomes a blank.
    while (!Text.empty() && Text.back() == '\0') Text.pop_back();
    std::replace(Text.begin(), Text.end(), '\0', ' ');
  }

  // An entry with the posting mark whose message its area already holds:
  // the run before was killed between the post and its mark, so it is only
  // marked delivered now.
  bool PostedByInterruptedRun(const SpoolRecord& Rec, int64_t Entry) {
    const int32_t attribute = int32_t(Rec.Attribute);
    if (!(attribute & kSpoolPosting) || !WasPosted || !WasPosted(Text, Rec)) return false;
    DeferStop hold;
    if (!SetAttribute(F, Entry, attribute | kSpoolSent))
      FatalError("Error occured while trying to update article base");
    LogEntry('>', "Message #" + std::to_string(int32_t(Rec.MsgNum)) + " for \"" + SpoolEntryName(Rec) +
                      "\" was tossed by an interrupted run, not posted again");
    if (DeliveredNotice) DeliveredNotice();
    ++Delivered;
    return true;
  }

  // The posting mark, the import, then the delivered mark (or the posting
  // mark taken back), with the stop signals held back from first to last.
  void PostBetweenMarks(const SpoolRecord& Rec, int64_t Entry) {
    const int32_t attribute = int32_t(Rec.Attribute);
    const std::string name = SpoolEntryName(Rec);
    std::string reason;
    int32_t rc;
    const uint64_t mark = DiskFailureMark();
    {
      DeferStop hold;
      if (!SetAttribute(F, Entry, attribute | kSpoolPosting))
        FatalError("Error occured while trying to update article base");
      rc = Import(Text, Rec, reason);
      bool marked = rc == 0 ? SetAttribute(F, Entry, attribute | kSpoolPosting | kSpoolSent)
                            : SetAttribute(F, Entry, attribute & ~kSpoolPosting);
      if (!marked) FatalError("Error occured while trying to update article base");
      if (rc == 0 && DeliveredNotice) DeliveredNotice();
      SyncPointWhenDue();
    }
    if (name != LastName) BulletLine("Processing mail from " + name);
    LastName = name;
    if (rc == 0) {
      ++Count;
      ++Delivered;
    } else {
      ++Waiting;
      const std::string kept = "Message #" + std::to_string(int32_t(Rec.MsgNum)) + " for \"" + name +
                               "\" not tossed (" + reason + "), kept in " + FileName;
      if (DiskFailedSince(mark)) {
        // A full or failing disk fails the rest too: they wait in the spool.
        ReportDiskTrouble(kept);
        ConsoleLine("   (tossing stopped, the rest kept in " + FileName + ")");
        Stopped = true;
      } else {
        LogEntry('!', kept);
      }
    }
  }

  void SyncPointWhenDue() {
    if (++SinceSync < kSyncEveryMessages && int64_t(MonotonicMilliseconds()) - LastSync < kSyncEveryMs) return;
    SyncPoint(F, MakeDurable);
    SinceSync = 0;
    LastSync = int64_t(MonotonicMilliseconds());
  }

  tFile& F;
  const std::string& FileName;
  std::string& Text;  // the entry's text; its room serves the whole run
  const SpoolImporter& Import;
  const SpoolPostedCheck& WasPosted;
  const SpoolDurable& MakeDurable;
  const SpoolNotice& DeliveredNotice;
  SpoolReader Reader;
  int64_t Size, Pos = 0;
  int32_t Count = 0, Waiting = 0, Delivered = 0;  // posted now; kept; posted now or before
  bool Damaged = false;
  bool Stopped = false;  // a disk failure ended the toss early
  std::string LastName;  // whose mail the last "Processing" line named
  int32_t SinceSync = 0;
  int64_t LastSync;
};

// A spool that is not there (true), or that could not be opened.
bool ReportUnopened(tFile& F, const std::string& FileName) {
  const int code = F.IOResult();
  if (code == kErrFileNotFound || code == kErrPathNotFound || code == 0) {
    ConsoleLine("   (no articles to process)");
    LogEntry('>', "Tossing completed, no articles processed");
    return true;
  }
  // In use or not readable: the mail in it is kept for the next run.
  ConsoleLine("   (" + FileName + " could not be opened, error " + std::to_string(code) + ")");
  LogEntry('!', "Unable to open " + FileName + " (error " + std::to_string(code) + "), no articles processed");
  return false;
}

}  // namespace

void TossSpool(const std::string& FileName, const SpoolImporter& Import, const SpoolPostedCheck& WasPosted,
               const SpoolDurable& MakeDurable, const SpoolNotice& Delivered, const SpoolNotice& Finished) {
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
    if (ReportUnopened(F, FileName) && Finished) Finished();
    return;
  }
  SpoolToss toss(F, FileName, text, Import, WasPosted, MakeDurable, Delivered);
  toss.TossEntries();
  toss.Report();
  toss.RemoveOrRewrite();
  if (toss.WentOverAll() && Finished) Finished();
}
