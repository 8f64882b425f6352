/*
 * Prepares a directory name for joining by checking its last character.
 */
#include "runtime/PathSeparator.h"

std::string AddSeparator(const std::string& path) {
  if (path.empty()) return path;
  // back() needs the non-empty path ensured above.
  const char last = path.back();
  return last == '/' || last == '\\' || last == ':' ? path : path + "/";
}
