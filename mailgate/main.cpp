// qormail: the POP3/SMTP mail gateway of the BBS.
#include "mailgate/MailDriver.h"
#include "platform/ExitHandlers.h"
#include "runtime/FatalReport.h"

int main(int argc, char** argv) {
  SetTaskTitle("QorMAIL");
  InstallFatalHandler();
  EndProcess(RunMail(argc, argv));
}
