/*
 * Reads a bounded whole number from an environment variable, with a default to fall back on.
 */
#include "server/ServiceSettings.h"

#include "platform/Environment.h"
#include "server/ServerLog.h"

int EnvironmentNumber(const std::string& Tag, const char* Name, int Default, int Min, int Max) {
  const std::string text = GetEnvironment(Name);
  if (text.empty()) return Default;
  try {
    size_t used = 0;
    long v = std::stol(text, &used);
    // For "119x" stol stops after 3 of 4 characters, so the value is refused; text without digits
    // throws and also ends at Default.
    if (used == text.size() && v >= Min && v <= Max) return int(v);
  } catch (...) {
  }
  ServerLog('!', Tag + " " + Name + "=" + text + " is not usable, taking " + std::to_string(Default));
  return Default;
}
