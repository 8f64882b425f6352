// The toss action: the incoming spool into the message areas, each entry
// imported with the header mapping of collected mail.
#include "mailgate/AttachmentJournal.h"
#include "mailgate/DecodeAttachments.h"
#include "mailgate/ImportMessage.h"
#include "mailgate/MailActions.h"
#include "mailgate/SpoolToss.h"
#include "msgbase/PostMessage.h"
#include "platform/FileSystem.h"
#include "runtime/CachedFile.h"

namespace {
constexpr int64_t kTossLookupReuseMs = 100;
}

void TossIncoming(const std::string& FileName) {
  // The areas' bases stay open from one message to the next for the run, and
  // the area and user files are checked against the disk every tenth of a
  // second instead of several times for every message.
  tPostingRun run;
  tLookupScope lookups(kTossLookupReuseMs);
  // What a killed toss left: its decoder's work directories, and the
  // journal of the attachments it was storing.
  RemoveStaleWorkDirectories();
  RemoveFile(FileName + ".$$$");  // the rewrite of a killed toss (SpoolToss.h)
  AttachmentJournal journal(AttachmentJournalName(FileName));
  TossSpool(FileName, ImportMessage, MessageAlreadyPosted, SyncImportedBases, [&journal] { journal.Done(); },
            [&journal] { journal.FinishOthers(journal.Seen()); });
}
