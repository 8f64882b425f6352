/*
 * Sends the mail waiting in a spool file and then drops the entries that are done. The spool is a
 * run of fixed-size records, each followed by TextSize bytes of text, and every loop steps through
 * it by adding the two sizes. Posting marks each outcome in the record on disk; the purge then
 * copies what must stay into a work file that replaces the spool. A work file left by an
 * interrupted purge blocks the next one until RecoverPurgeLeftover has merged it back.
 */
#include "mailgate/OutgoingSpool.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "mailgate/FatalError.h"
#include "mailgate/MailConsole.h"
#include "mailgate/MailExport.h"
#include "mailgate/MailOptions.h"
#include "mailgate/MailText.h"
#include "platform/ErrorCodes.h"
#include "platform/ExitHandlers.h"
#include "runtime/FileLayers.h"
#include "runtime/FileObject.h"
#include "runtime/SystemLog.h"

namespace {

std::string Num(int64_t n) { return std::to_string(n); }

bool OpenSpool(tFile& F, const std::string& name) {
  AssignSpool(F, name);
  return F.Open(1);
}

// An open that failed with code 0 also counts as no file, so it is reported as nothing to process
// and not as an error.
bool Missing(int32_t code) { return code == kErrFileNotFound || code == kErrPathNotFound || code == 0; }

// How many marks the posting loop writes before it flushes them to disk.
// A mark must outlive the process, which the page cache does at once; only
// a power loss can take the unflushed ones, and the messages behind them
// are then sent once more, never lost.
constexpr int32_t kMarksPerFlush = 100;

// Writes an entry's record back in place.
bool RewriteRecord(tFile& F, int64_t entry, const SpoolRecord& rec) {
  // Reading the text left the position behind the entry. It need not be restored afterwards, as
  // ReadSpoolEntry seeks for itself.
  F.Seek(entry);
  return F.BlockWrite(&rec, kSpoolRecordSize) == kSpoolRecordSize && F.IOResult() == 0;
}

// A damaged entry stops the loop; the file stays as it is.
void ReportDamaged(const std::string& fileName, const std::string& problem, const char* what) {
  BulletLine("Damaged entry in " + fileName + ": " + problem);
  ConsoleLine(std::string("   (") + what + " stopped, " + fileName + " kept as it is)");
  LogEntry('!', "Damaged entry in " + fileName + ": " + problem + "; " + what + " stopped, file kept");
}

// Opens the spool for the loop; false (reported) when there is none or it
// cannot be opened.
bool OpenForLoop(tFile& F, const std::string& fileName) {
  if (OpenSpool(F, fileName)) return true;
  int32_t code = F.IOResult();
  if (Missing(code)) {
    ConsoleLine("   (no articles to process)");
    LogEntry('>', "Posting completed, no articles processed");
  } else {
    ConsoleLine("   (" + fileName + " could not be opened, error " + Num(code) + ")");
    LogEntry('!', "Unable to open " + fileName + " (error " + Num(code) + "), no articles processed");
  }
  return false;
}

// A rename or removal is a change to the directory, which needs a sync of its own to outlast a
// power loss. A failure here is ignored.
void FlushDirectory() {
  tFile D;
  D.Assign(".");
  D.FileMode = kModeReadShared;
  if (D.Open(1)) D.Os.Sync();
}

}  // namespace

// The number lies inside a byte area, so it is copied out and not read through a cast pointer,
// which could be misaligned.
int32_t SourceMsgNum(const SpoolRecord& rec) {
  sle32 v;
  std::memcpy(&v, rec.Reserved + kSourceMsgNumOffset, sizeof v);
  return v;
}

void SetSourceMsgNum(SpoolRecord& rec, int32_t msgNum) {
  sle32 v = msgNum;
  std::memcpy(rec.Reserved + kSourceMsgNumOffset, &v, sizeof v);
}

// Damage gives false and a text in Problem, while a failed read ends in FatalError. With a null
// Text only the record is read and checked. The text comes back cut to what TextOf finds, so
// callers must step on by Rec.TextSize and not by the length of Text.
bool ReadSpoolEntry(tFile& F, int64_t Pos, int64_t FileSize, SpoolRecord& Rec, std::string* Text,
                    std::string& Problem) {
  F.Seek(Pos);
  int32_t got = F.BlockRead(&Rec, kSpoolRecordSize);
  if (F.IOResult() != 0) FatalError("Unable to read article database");
  Problem = got == kSpoolRecordSize ? CheckSpoolEntry(Rec, Pos, FileSize)
                                    : "incomplete entry record at byte " + Num(Pos);
  if (!Problem.empty()) return false;
  if (Text) {
    // The size is used only after CheckSpoolEntry has accepted the record against the file size.
    int32_t size = Rec.TextSize;
    Text->resize(size_t(size));
    if (F.BlockRead(Text->data(), size) != size || F.IOResult() != 0)
      FatalError("Error occured while trying to read article text");
    Text->resize(TextOf(*Text).size());
  }
  return true;
}

void PostOutgoing(const std::string& FileName, const OutgoingSender& Send) {
  std::string text, message;
  try {
    text.reserve(kMessageTextBytes);
    message.reserve(kMessageTextBytes);
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory to setup buffer");
  }
  LogEntry('>', "Posting articles to your mailserver");
  BulletLine("Posting articles to your mailserver");

  tFile F;
  if (!OpenForLoop(F, FileName)) return;
  const Disclaimer disclaimer(MailSettings().DisclaimerFile);

  int32_t index = 0, sent = 0, marks = 0, refused = 0;
  bool damaged = false, stopped = false;
  int64_t size = F.FileSize(), pos = 0;
  while (pos < size) {
    SpoolRecord rec;
    std::string problem;
    if (!ReadSpoolEntry(F, pos, size, rec, &text, problem)) {
      ReportDamaged(FileName, problem, "posting");
      damaged = true;
      break;
    }
    const int64_t entry = pos;
    // The step is made before the sent check, so that continue moves on; entry keeps the record's
    // place for RewriteRecord.
    pos += kSpoolRecordSize + int32_t(rec.TextSize);
    ++index;
    if (int32_t(rec.Attribute) & kSpoolSent) continue;  // sent by a run that ended before its purge

    // The disclaimer goes on a copy and only the record is written back, so a retry starts from
    // the text without it.
    message = text;
    disclaimer.AppendTo(message);
    int32_t stage = 0;
    std::string reason;
    // A stop request waits until the message is sent (or refused) and
    // marked: the server must never have a message the spool does not know of.
    DeferStop hold;
    PostResult result = Send(message, stage, reason);
    // The record is left untouched here: the entry stays unsent and its Tries does not go up.
    if (result == PostResult::StopRun) {
      ConsoleLine("   Posting stopped at article #" + Num(index) + " (" + reason + ")");
      LogEntry('!', "Posting stopped at message #" + Num(index) + " (" + reason +
                        "); it and the rest wait for the next run");
      stopped = true;
      break;
    }
    if (result == PostResult::Sent) {
      rec.Attribute = int32_t(rec.Attribute) | kSpoolSent;
      ++sent;
    } else {
      rec.Tries = int32_t(rec.Tries) + 1;
      ++refused;
      ConsoleLine("   Failed to send article #" + Num(index) + " (code: " + Num(stage) + ")");
      LogEntry('!', "Failed to send (SMTP) message #" + Num(index));
      if (!reason.empty()) LogEntry('!', "Message #" + Num(index) + ": " + reason);
    }
    // A mark that cannot be written ends the run, because going on would leave sent messages
    // looking unsent.
    if (!RewriteRecord(F, entry, rec) || (++marks % kMarksPerFlush == 0 && F.Os.Sync() != 0))
      FatalError("Error occured while trying to update article base");
  }
  // Flushes the remainder: with 250 marks the loop syncs after 100 and 200, and this covers the
  // last 50.
  if (marks % kMarksPerFlush != 0 && F.Os.Sync() != 0)
    FatalError("Error occured while trying to update article base");

  LogEntry('>', "Posting completed (" + Num(sent) + " articles processed); " + Num(refused) + " refused" +
                    (stopped ? ", stopped early: the rest wait for the next run" : "") +
                    (damaged ? ", stopped at a damaged entry" : ""));
  ConsoleLine("   (" + Num(sent) + " messages processed)");
  F.Close();
  // A run stopped early is still purged, since unsent entries are kept. After damage the purge
  // would only stop at the same entry.
  if (!damaged) PurgeOutgoing(MailSettings().MaxSendTries, FileName);
}

void PurgeOutgoing(int32_t MaxTries, const std::string& FileName) {
  std::string text;
  try {
    text.reserve(kMessageTextBytes);
  } catch (const std::bad_alloc&) {
    FatalError("Not enough memory to setup buffer");
  }
  LogEntry('>', "Purging outbound articlesfile");
  BulletLine("Purging outbound articlesfile");

  tFile F;
  if (!OpenForLoop(F, FileName)) return;
  DeferStop hold;
  int64_t size = F.FileSize();
  // Every entry must be readable before anything is rewritten.
  for (int64_t pos = 0; pos < size;) {
    SpoolRecord rec;
    std::string problem;
    if (!ReadSpoolEntry(F, pos, size, rec, nullptr, problem)) {
      ReportDamaged(FileName, problem, "purging");
      return;
    }
    pos += kSpoolRecordSize + int32_t(rec.TextSize);
  }

  tFile W;
  AssignSpool(W, kPurgeWorkFile);
  if (!W.CreateNew(1)) {
    // A work file that is still there holds mail of its own: never empty it.
    LogEntry('!', std::string("Unable to create ") + kPurgeWorkFile + " for purging outbound message base");
    ConsoleLine(std::string("   (") + kPurgeWorkFile + " could not be created; " + FileName + " kept as it is)");
    return;
  }
  // The partial copy is removed first, so that no later run merges it; the spool is still whole at
  // this point.
  auto workFailed = [&] {
    W.Close();
    std::remove(kPurgeWorkFile);
    FatalError("Unable to update purging database");
  };

  int32_t left = 0;
  for (int64_t pos = 0; pos < size;) {
    SpoolRecord rec;
    std::string problem;
    // The result can be ignored because the first pass has accepted every entry.
    ReadSpoolEntry(F, pos, size, rec, &text, problem);
    pos += kSpoolRecordSize + int32_t(rec.TextSize);
    const int32_t attribute = rec.Attribute;
    // A sent entry stays while kSpoolBaseMarkPending is set, so purging does not lose that pending
    // mark.
    bool keep = (attribute & kSpoolSent) == 0 || (attribute & kSpoolBaseMarkPending) != 0;
    // With MaxTries 3 an entry with 3 failed tries stays and one with 4 is dropped.
    if ((attribute & kSpoolSent) == 0 && int32_t(rec.Tries) > MaxTries) {
      LogEntry('!', "Email message #" + Num(int32_t(rec.MsgNum)) + " purged - unable to send");
      keep = false;
    }
    if (!keep) continue;
    // The text was cut when read, so its size is set anew with the closing zero: 10 characters are
    // stored as 11 bytes.
    rec.TextSize = int32_t(text.size() + 1);
    text.push_back('\0');
    if (W.BlockWrite(&rec, kSpoolRecordSize) != kSpoolRecordSize ||
        W.BlockWrite(text.data(), int32_t(text.size())) != int32_t(text.size()) || W.IOResult() != 0)
      workFailed();
    ++left;
  }
  // The data must be on disk before the rename, or a power loss could leave the spool's name on an
  // incomplete file.
  if (W.Os.Sync() != 0) workFailed();
  W.Close();

  if (left == 0) {
    std::remove(kPurgeWorkFile);
    F.Close();
    if (std::remove(FileName.c_str()) != 0) LogEntry('!', "Unable to erase " + FileName + " after purging");
  } else {
    // One step: the old file stays whole until the new one replaces it.
    if (std::rename(kPurgeWorkFile, FileName.c_str()) != 0) {
      std::remove(kPurgeWorkFile);
      F.Close();
      FatalError("Unable to update purging database");
    }
    F.Close();
  }
  FlushDirectory();
  LogEntry('>', "Purging completed (" + Num(left) + " articles left)");
  ConsoleLine("   (" + Num(left) + " messages left in outbound)");
}

void RecoverPurgeLeftover(const std::string& FileName) {
  if (!FileExistsAny(kPurgeWorkFile)) return;
  DeferStop hold;
  tFile W;
  if (!OpenSpool(W, kPurgeWorkFile)) {
    LogEntry('!', std::string("Unable to open ") + kPurgeWorkFile + " left by an interrupted purge (error " +
                      Num(W.IOResult()) + ")");
    return;
  }
  // What the spool holds already (area and text): the work file's copies of
  // those are not taken again.
  std::unordered_set<std::string> present;
  std::string text;
  tFile F;
  OpenSpoolForAppend(F, FileName);
  int64_t size = F.FileSize();
  for (int64_t pos = 0; pos < size;) {
    SpoolRecord rec;
    std::string problem;
    if (!ReadSpoolEntry(F, pos, size, rec, &text, problem)) break;  // a partial tail is cut on append
    pos += kSpoolRecordSize + int32_t(rec.TextSize);
    // Area and text together identify an entry: area 5 with text "Hello" gives "5:Hello". Tries
    // and attribute are left out, so copies that differ only there still match.
    present.insert(Num(int32_t(rec.Area)) + ":" + text);
  }
  int32_t taken = 0, known = 0;
  int64_t workSize = W.FileSize();
  for (int64_t pos = 0; pos < workSize;) {
    SpoolRecord rec;
    std::string problem;
    // Whole entries ahead of the cut have been merged by then and stay merged.
    if (!ReadSpoolEntry(W, pos, workSize, rec, &text, problem)) break;  // a copy cut short
    pos += kSpoolRecordSize + int32_t(rec.TextSize);
    // The set is not extended here, so two equal entries in the work file are both taken when the
    // spool has neither.
    if (present.count(Num(int32_t(rec.Area)) + ":" + text)) {
      ++known;
      continue;
    }
    rec.TextSize = int32_t(text.size() + 1);
    AppendSpoolEntry(F, FileName, rec, text);
    ++taken;
  }
  F.Close();
  W.Close();
  // The work file goes only after the spool is closed. If a run ends before this, the next one
  // finds the file again and skips what was already merged.
  std::remove(kPurgeWorkFile);
  FlushDirectory();
  LogEntry('>', std::string("Work file ") + kPurgeWorkFile + " of an interrupted purge merged into " + FileName +
                    " (" + Num(taken) + " entries taken, " + Num(known) + " already there)");
}
