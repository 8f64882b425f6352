// qorsetup: writes a BBS system directory (config.ra, config.qor and what
// further sections describe) from a readable text description, and turns an
// existing system directory back into one (--dump).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/qorsetup/SetupSection.h"

namespace {

const char kUsage[] =
    "usage: qorsetup [--force] DESCRIPTION [DIRECTORY]\n"
    "       qorsetup --dump [SYSTEMDIR]\n"
    "Writes config.ra, config.qor and the other files DESCRIPTION describes into\n"
    "DIRECTORY (default: the current directory). Nothing is written when any line\n"
    "of the description cannot be honoured, nor when a file to be written exists\n"
    "already, unless --force is given: then each old file is kept as NAME.bak.\n"
    "--dump writes the description of the system in SYSTEMDIR (default: the\n"
    "current directory) to standard output. See qorsetup(1) and qorsetup(5).\n";

int Usage(FILE* to, int code) {
  std::fputs(kUsage, to);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool force = false, dump = false;
  std::vector<std::string> names;
  for (const std::string& a : args) {
    if (a == "-h" || a == "--help" || a == "-?") return Usage(stdout, kSetupDone);
    if (a == "--force" || a == "-f") {
      force = true;
    } else if (a == "--dump") {
      dump = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "qorsetup: unknown option %s\n", a.c_str());
      return Usage(stderr, kSetupFileError);
    } else {
      names.push_back(a);
    }
  }
  std::string error;
  if (dump) {
    if (force || names.size() > 1) return Usage(stderr, kSetupFileError);
    std::string text;
    int rc = DumpSystem(names.empty() ? "." : names[0], text, error);
    if (rc != kSetupDone) {
      std::fprintf(stderr, "qorsetup: %s\n", error.c_str());
      return rc;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kSetupDone : kSetupFileError;
  }
  if (names.empty() || names.size() > 2) return Usage(stderr, kSetupFileError);
  std::vector<std::string> backups;
  int rc = RunSetup(names[0], names.size() == 2 ? names[1] : ".", force, backups, error);
  for (const std::string& b : backups) std::fprintf(stderr, "qorsetup: old file kept as %s\n", b.c_str());
  if (rc != kSetupDone) std::fprintf(stderr, "qorsetup: %s\n", error.c_str());
  return rc;
}
