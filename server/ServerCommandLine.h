// The command line of qorserv. A parameter counts when it starts with "-" or
// "/"; -? and -STAT act as soon as they are met, so later parameters are not
// read. Anything else, and an option with extra characters, is ignored.
#pragma once

#include <string>
#include <vector>

#include "server/ServerState.h"

enum class ServerAction { Run, Help, Statistics };

struct ServerCommandLine {
  ServerAction Action = ServerAction::Run;
  ServerOptions Options;
};

ServerCommandLine ParseServerCommandLine(const std::vector<std::string>& Parameters);
// The help text, one item per line, each ended by "\n".
std::string ServerHelpText();
