// Runs one of the built programs (or any executable) as a child process and
// collects what it writes.
#pragma once

#include <string>
#include <vector>

// The directory of the built programs: $QOR_BIN, else "bin" beside the
// directory of the running test program.
std::string ProgramDirectory();

// Runs argv[0] (a path) with the arguments, without a shell; stdout and
// stderr both land in output. Returns the exit code, 128 + signal number when
// a signal ended it, -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv, std::string& output);
