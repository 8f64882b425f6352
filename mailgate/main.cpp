// qormail: the POP3/SMTP mail gateway of the BBS.
#include "mailgate/MailDriver.h"
#include "platform/ExitHandlers.h"

int main(int argc, char** argv) { EndProcess(RunMail(argc, argv)); }
