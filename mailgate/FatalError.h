// The fatal-error path of qormail: reports on the console and ends with exit
// code 255; the exit handler still runs. Nothing is written to the log,
// except the disk failure behind it when there was one (DiskTrouble.h).
#pragma once

#include <string>

[[noreturn]] void FatalError(const std::string& Message);
