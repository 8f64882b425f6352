// A system described to qorsetup, started as the programs start: qorsetup
// writes the description dir/system.txt into dir/bbs, then the configuration
// is loaded through QORBBS from dir (a directory without config.ra).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/Config.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

// Call under ASSERT_NO_FATAL_FAILURE: a failed qorsetup stops the test.
inline void StartDescribedSystem(const TempDir& dir) {
  std::string output;
  ASSERT_EQ(RunProgram({ProgramDirectory() + "/qorsetup", dir.File("system.txt"), dir.File("bbs")}, output), 0)
      << output;
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  ::setenv("QORBBS", dir.File("bbs").c_str(), 1);
  LoadConfiguration();
  BuildFileNameTable();
}
