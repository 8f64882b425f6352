// The toss action; until it is built it only says so, and the run goes on.
#include "mailgate/MailActions.h"
#include "mailgate/MailConsole.h"

void TossIncoming(const std::string& FileName) {
  (void)FileName;
  BulletLine("Tossing mail is not available yet");
}
