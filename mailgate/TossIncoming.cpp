// The toss action: the incoming spool into the message areas, each entry
// imported with the header mapping of collected mail.
#include "mailgate/ImportMessage.h"
#include "mailgate/MailActions.h"
#include "mailgate/SpoolToss.h"
#include "msgbase/PostMessage.h"

void TossIncoming(const std::string& FileName) {
  // The areas' bases stay open from one message to the next for the run.
  tPostingRun run;
  TossSpool(FileName, ImportMessage, MessageAlreadyPosted, SyncImportedBases);
}
