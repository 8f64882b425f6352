// qormail: the POP3/SMTP mail gateway of the BBS.
#include <cstdlib>

#include "mailgate/MailDriver.h"

int main(int argc, char** argv) { std::exit(RunMail(argc, argv)); }
