// The toss loop over the incoming spool: every waiting entry is handed to the
// importer, which posts it into its message area.
//
// Crash safety: right before an entry's message is posted, bit 2 of its
// Attribute ("posting") is set in place; right after, bit 0 ("delivered"),
// with the stop signals held back from the first mark to the second. The
// marks are plain writes: a killed process leaves them in the page cache,
// where the next run reads them, just as the message base's own writes. A
// toss that is killed half-way therefore skips the delivered entries on the
// next run; an entry caught between the two marks (killed by SIGKILL in the
// middle of its post) is posted again only when its area does not already
// end with it.
//
// Power loss: at sync points (every 5,000 messages or 2 seconds, and before
// the spool is removed or rewritten) the bases written so far are flushed to
// disk first and the spool's marks after them. A power loss in a toss can
// thus cost what it costs the bases themselves (messages stored since the
// last sync point may be gone from the base while their marks survive), and
// the messages stored since the last sync point may be stored a second time
// when their marks did not reach the disk; nothing before the last sync
// point, and nothing of a toss that has ended.
//
// Entries whose import failed stay undelivered; when the run ends, the file
// is removed if nothing is left, or else rewritten with only the waiting
// entries (through a flushed work file renamed over the spool, so that the
// old file stays whole until the new one is complete). An entry cut short at
// the end of the file (a collection killed while appending; its mail is
// still on the server) is cut off with a "!" log line. A damaged entry (a
// text size larger than the buffer, or past the end of the file over later
// entries) stops the toss and leaves the file as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mailgate/MailSpool.h"

// Posts one entry's message; 0 when stored, else an error code with reason
// set for the log.
using SpoolImporter = std::function<int32_t(std::string& text, const SpoolRecord& record, std::string& reason)>;

// Whether an entry that carries the posting mark but not the delivered one
// (its run was killed between the two) is already in its area.
using SpoolPostedCheck = std::function<bool(const std::string& text, const SpoolRecord& record)>;

// Flushes the message bases written so far to disk (called at sync points).
using SpoolDurable = std::function<void()>;

// Told that the entry just imported or found posted is marked delivered
// (Delivered), and that a toss went over the whole spool (Finished).
using SpoolNotice = std::function<void()>;

void TossSpool(const std::string& FileName, const SpoolImporter& Import,
               const SpoolPostedCheck& WasPosted = nullptr, const SpoolDurable& MakeDurable = nullptr,
               const SpoolNotice& Delivered = nullptr, const SpoolNotice& Finished = nullptr);
