// The toss loop over the incoming spool: every waiting entry is handed to the
// importer, which posts it into its message area.
//
// Crash safety: right after an entry's message has been posted, bit 0 of its
// Attribute ("delivered") is set in place and flushed to disk, with the
// stop signals held back from the post to the mark. A toss that is killed
// half-way therefore skips the delivered entries on the next run. Entries
// whose import failed stay undelivered; when the run ends, the file is
// removed if nothing is left, or else rewritten with only the waiting
// entries (through a flushed work file renamed over the spool, so that the
// old file stays whole until the new one is complete). A damaged entry (a
// text size larger than the buffer or past the end of the file) stops the
// toss and leaves the file as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mailgate/MailSpool.h"

// Posts one entry's message; 0 when stored, else an error code with reason
// set for the log.
using SpoolImporter = std::function<int32_t(std::string& text, const SpoolRecord& record, std::string& reason)>;

void TossSpool(const std::string& FileName, const SpoolImporter& Import);
