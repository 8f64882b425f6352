// The services of this build, in start order: IDENT, NNTP, telnet. A new
// service adds its definition here (see ServerService.h).
#include "server/IdentService.h"
#include "server/NewsService.h"
#include "server/ServerService.h"
#include "server/TelnetService.h"

const std::vector<const ServiceDefinition*>& ServerServices() {
  static const std::vector<const ServiceDefinition*> services = {&IdentService(), &NewsService(),
                                                                 &NewsTlsService(), &TelnetService()};
  return services;
}
