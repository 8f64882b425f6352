// Cutting an open file back to a length: used to drop the torn tail of a
// record file (a record whose write was cut short) before appending to it.
#pragma once

#include <cstdint>

#include "platform/OsFile.h"

// 0, or the error number.
int TruncateFile(OsFile& file, int64_t size);
