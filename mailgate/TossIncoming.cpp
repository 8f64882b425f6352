// The toss action: the incoming spool into the message areas, each entry
// imported with the header mapping of collected mail.
#include "mailgate/ImportMessage.h"
#include "mailgate/MailActions.h"
#include "mailgate/SpoolToss.h"

void TossIncoming(const std::string& FileName) {
  TossSpool(FileName, ImportMessage, MessageAlreadyPosted, SyncImportedBases);
}
