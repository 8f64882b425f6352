// The scan action; until it is built it only says so, and the run goes on.
#include "mailgate/MailActions.h"
#include "mailgate/MailConsole.h"

void CollectNewArticles(int32_t AreaNum, const std::string& FileName) {
  (void)AreaNum;
  (void)FileName;
  BulletLine("Scanning is not available yet");
}
