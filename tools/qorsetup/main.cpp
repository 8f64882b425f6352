// qorsetup: writes a BBS system directory (config.ra, config.qor and what
// further sections describe) from a readable text description.
#include <cstdio>
#include <string>

#include "tools/qorsetup/SetupSection.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
    std::fprintf(stderr,
                 "usage: qorsetup DESCRIPTION [DIRECTORY]\n"
                 "Writes config.ra, config.qor and the other files DESCRIPTION describes into\n"
                 "DIRECTORY (default: the current directory). Nothing is written when any line\n"
                 "of the description cannot be honoured.\n");
    return 2;
  }
  std::string error;
  int rc = RunSetup(argv[1], argc == 3 ? argv[2] : ".", error);
  if (rc != 0) std::fprintf(stderr, "qorsetup: %s\n", error.c_str());
  return rc;
}
