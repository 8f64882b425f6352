/*
 * Scans the process environment in order and returns the value of the first variable whose name
 * matches, ignoring letter case.
 */
#include "platform/Environment.h"

#include <strings.h>

#include <cstring>

extern char** environ;

std::string GetEnvironment(const std::string& name) {
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    size_t len = size_t(eq - *e);
    if (len == name.size() && strncasecmp(*e, name.c_str(), len) == 0) return std::string(eq + 1);
  }
  return {};
}
