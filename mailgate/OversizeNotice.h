// Mail too large to collect stays on the server; the sysop learns of it once
// through a BBS message to the bounce user, in the area collected mail goes to.
#pragma once

#include <cstdint>
#include <string>

// Posts the notice; false when it could not be written (it is tried again
// on the next run).
bool PostOversizeNotice(const std::string& bounceName, int32_t area, const std::string& from,
                        const std::string& subject, int64_t size, const std::string& host);
