#include "mailgate/SpoolToss.h"

#include <cstdio>
#include <new>

#include "platform/ExitHandlers.h"
#include "mailgate/FatalError.h"
#include "mailgate/MailConsole.h"
#include "mailgate/MailText.h"
#include "platform/ErrorCodes.h"
#include "runtime/FileObject.h"
#include "runtime/SystemLog.h"

namespace {

// Sets the entry's Attribute in place; flushed to disk when asked (the
// delivered mark), left to the page cache otherwise (the posting mark only has
// to outlive the process, not the machine).
enum class Flush : bool { No = false, Yes = true };
bool SetAttribute(tFile& F, int64_t entryOffset, int32_t value, Flush flush) {
  sle32 attribute = value;
  F.Seek(entryOffset + kSpoolAttributeOffset);
  int32_t n = F.BlockWrite(&attribute, sizeof attribute);
  return F.IOResult() == 0 && n == int32_t(sizeof attribute) && (flush == Flush::No || F.Os.Sync() == 0);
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

void TossSpool(const std::string& FileName, const SpoolImporter& Import, const SpoolPostedCheck& WasPosted) {
  std::string text;
  try {
    text.reserve(kMessageTextSize);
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
  while (pos < size) {
    SpoolRecord rec;
    text.clear();
    F.Seek(pos);
    int32_t got = F.BlockRead(&rec, kSpoolRecordSize);
    if (F.IOResult() != 0) FatalError("Unable to read article database");
    std::string problem = got == kSpoolRecordSize ? CheckSpoolEntry(rec, pos, size)
                                                  : "incomplete entry record at byte " + std::to_string(pos);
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
    if (F.BlockRead(text.data(), textSize) != textSize || F.IOResult() != 0)
      FatalError("Error occured while trying to read article text");
    text.resize(TextOf(text).size());

    const int32_t attribute = int32_t(rec.Attribute);
    std::string name = rec.Name.Get();
    if ((attribute & kSpoolPosting) && WasPosted && WasPosted(text, rec)) {
      // The run before was killed between the post and its mark.
      DeferStop hold;
      if (!SetAttribute(F, entry, attribute | kSpoolSent, Flush::Yes))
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
      if (!SetAttribute(F, entry, attribute | kSpoolPosting, Flush::No))
        FatalError("Error occured while trying to update article base");
      rc = Import(text, rec, reason);
      bool marked = rc == 0 ? SetAttribute(F, entry, attribute | kSpoolPosting | kSpoolSent, Flush::Yes)
                            : SetAttribute(F, entry, attribute & ~kSpoolPosting, Flush::No);
      if (!marked) FatalError("Error occured while trying to update article base");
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
