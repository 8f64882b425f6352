// The outgoing half of the spool: the posting loop over "emailout.qor", the
// purge that rewrites it, and the marks that keep scanned mail from being
// lost or sent twice.
//
// Marks of an outgoing entry:
// - bit 0 of Attribute (sent): set in place as soon as the server took the
//   message (flushed to disk every 100 marks and at the end of the loop); a
//   run that is stopped or killed before its purge does not send such an
//   entry again. Only a power loss can make it send one a second time.
//   Stop requests wait while a message is offered and marked.
// - bit 2 (base mark pending): the scan appends the entry with this bit and
//   the message's number in the base (the first 4 reserved bytes, offset
//   121), marks the message sent in its base, then clears the bit. An entry
//   that still has it was spooled by a scan that died before the base
//   learned of it; FinishInterruptedScan (MailScan.h) marks the message then,
//   and the purge keeps such an entry until it is done.
// The MsgNum field stays -1 for outgoing entries.
//
// The purge writes the entries that still wait into "$$QOR$$.OUT" beside
// the spool, flushes it and renames it over the spool in one step. A work
// file found at the start of a run (a purge that died) is merged back
// without losing or doubling an entry of either file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "mailgate/MailSpool.h"

constexpr int32_t kSpoolBaseMarkPending = kSpoolPosting;  // bit 2, outgoing entries
constexpr size_t kSourceMsgNumOffset = 0;  // in SpoolRecord::Reserved (file offset 121)

inline constexpr const char* kPurgeWorkFile = "$$QOR$$.OUT";

int32_t SourceMsgNum(const SpoolRecord& rec);
void SetSourceMsgNum(SpoolRecord& rec, int32_t msgNum);

// How a message fared at the server, as the posting loop sees it.
enum class PostResult {
  Sent,       // taken by the server
  Refused,    // refused: counts as a failed try
  StopRun,    // not judged (time-out, lost connection, HELO refused): the
              // loop stops here and the rest waits untouched
};

// Sends one message (the spool text with the disclaimer); Stage tells
// where it stopped, Reason why (for the log).
using OutgoingSender = std::function<PostResult(std::string_view text, int32_t& stage, std::string& reason)>;

// The posting loop; ends with the purge. FileName is "emailout.qor".
void PostOutgoing(const std::string& FileName, const OutgoingSender& Send);
void PurgeOutgoing(int32_t MaxTries, const std::string& FileName);

// Merges a work file left by a purge that died back into FileName.
void RecoverPurgeLeftover(const std::string& FileName);

// One entry read from an open spool: the record and (when text is given)
// its text up to its zero byte. False with Problem set when the entry is
// damaged (size outside 1..5,242,881 or past the end of the file).
class tFile;
bool ReadSpoolEntry(tFile& F, int64_t Pos, int64_t FileSize, SpoolRecord& Rec, std::string* Text,
                    std::string& Problem);
