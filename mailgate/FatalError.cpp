// The fatal-error path of qormail.
#include "mailgate/FatalError.h"

#include <cstdlib>

#include "mailgate/MailConsole.h"
#include "platform/ExitHandlers.h"

// Declared [[noreturn]], so control must not come back past the EndProcess call at the end.
void FatalError(const std::string& Message) {
  ConsoleLine();
  BulletLine("Fatal error occured!");
  BulletLine(Message);
  EndProcess(255);
}
