// qorserv: the telnet, news and IDENT server of the BBS.
#include "platform/ExitHandlers.h"
#include "server/ServerMain.h"

int main(int argc, char** argv) { EndProcess(RunServer(argc, argv)); }
