// The collect action; until it is built it only says so, and the run goes on.
#include "mailgate/MailActions.h"
#include "mailgate/MailConsole.h"

void CollectMail(const std::string& UserName, const std::string& Password) {
  (void)UserName;
  (void)Password;
  BulletLine("Collecting mail is not available yet");
}
