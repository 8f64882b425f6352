// Numbers a service takes from the environment (ports, limits and idle
// times for an unprivileged run and for tests).
#pragma once

#include <string>

// The number in variable Name, or Default when it is unset; a value that is
// not a number between Min and Max is logged under Tag and Default taken.
int EnvironmentNumber(const std::string& Tag, const char* Name, int Default, int Min, int Max);
