// The start-up, main loop and shutdown of qorserv.
#pragma once

#include <string>

int RunServer(int argc, char** argv);
// The fatal exit: three lines on a cleared screen, the console restored, exit code 255.
[[noreturn]] void FatalSocketError(const std::string& Message);
