// The process-wide options and flags of qorserv.
#include "server/ServerState.h"

ServerOptions& Options() {
  static ServerOptions options;
  return options;
}

ServerFlags& Flags() {
  static ServerFlags flags;
  return flags;
}
