// The scan of a message area for mail written on the BBS (the scan action,
// CollectNewArticles in MailActions.h), and its two helpers.
//
// No message is lost or sent twice: each new message is first appended to
// the spool (with the base-mark-pending bit and its number, see
// OutgoingSpool.h) and flushed, then marked sent in its base, then the bit
// is cleared, all with the stop signals held back. A message whose text
// would not fit the 5 MiB message buffer stays unsent in the base, with a
// "!" log line naming it at every scan.
#pragma once

#include <string>

#include "msgbase/MessageBase.h"

// The Internet message of the current message of Base (its header read):
// the header block, then the text with kludges dropped or made visible.
// False when it would not fit the message buffer.
bool BuildOutgoingText(tMessageBase& Base, const std::string& Domain, std::string& Text);

// Marks sent in their bases the messages of entries that a scan spooled
// but could not mark (it died in between), so that no scan spools them again.
void FinishInterruptedScan(const std::string& FileName);
