// A configuration pair owned by a test: zeroed records whose message-base
// path is the test's directory and whose system log lies in it. Install()
// makes them the process's configuration and builds the data-file name
// table; the destructor takes them away again, so no test leaves a
// configuration behind that points into a removed directory.
#pragma once

#include <string>

#include "runtime/Config.h"

struct TestConfiguration {
  explicit TestConfiguration(const std::string& dir) {
    Ra.MsgBasePath = dir + "/";
    Qor.UtilityLogFileName = dir + "/system.log";
  }
  ~TestConfiguration() {
    Configuration().Ra = nullptr;
    Configuration().Qor = nullptr;
  }
  TestConfiguration(const TestConfiguration&) = delete;
  TestConfiguration& operator=(const TestConfiguration&) = delete;

  void Install() {
    Configuration().Ra = &Ra;
    Configuration().Qor = &Qor;
    BuildFileNameTable();
  }

  ConfigRecord Ra{};
  QorConfigRecord Qor{};
};
