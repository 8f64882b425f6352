// The texts of the error table printed by the file-error and fatal-error reports.
#pragma once

#include <string>

#include "platform/ErrorCodes.h"

// The 48 texts of the table; any other number gives "Unknown error, code N".
std::string ErrorText(int code);
