// The post action; until it is built it only says so, and the run goes on.
#include "mailgate/MailActions.h"
#include "mailgate/MailConsole.h"

void PostMail() { BulletLine("Posting mail is not available yet"); }
