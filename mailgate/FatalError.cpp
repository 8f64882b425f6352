// The fatal-error path of qormail.
#include "mailgate/FatalError.h"

#include <cstdlib>

#include "mailgate/DiskTrouble.h"
#include "mailgate/MailConsole.h"
#include "platform/ExitHandlers.h"
#include "runtime/SystemLog.h"

void FatalError(const std::string& Message) {
  ConsoleLine();
  BulletLine("Fatal error occured!");
  BulletLine(Message);
  // A refused write or flush says what the disk said, on the console and,
  // where it can still be written, in the log.
  const std::string failure = LastDiskFailureText();
  if (!failure.empty()) {
    BulletLine(failure);
    LogEntry('!', Message + ": " + failure);
  }
  EndProcess(255);
}
