// Turning one spooled Internet message into a BBS message of its area: known
// header fields become the message header, every other header line becomes
// kludge lines of at most 70 characters, the body becomes the text, and at
// most 6000 lines are stored in all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mailgate/MailSpool.h"

constexpr size_t kMaxImportLines = 6000;
constexpr size_t kKludgePartLength = 70;
constexpr const char* kUnknownSender = "QorBBS (unknown sender)";

// The parts of a header piece stored as kludge lines: cut after the last
// break character at or before position 70, the rest split the same way.
std::vector<std::string> SplitKludgeParts(std::string_view piece);

// What the header mapping makes of a message text.
struct MappedMessage {
  std::string From = kUnknownSender;
  std::string Subject;                 // defaults to the recipient's name
  std::string ReplyTo;                 // read, not stored anywhere
  std::string MessageId;               // read, not stored anywhere
  std::string Date;                    // the "Date: " value, may be empty
  std::vector<std::string> Lines;      // kludge lines (byte 1 first), then the body
};
MappedMessage MapMessageText(std::string_view text, const std::string& defaultSubject);

// Imports one spool entry; 0 when the message was stored, else an error
// code with reason set for the log (the entry must then be kept).
int32_t ImportMessage(std::string& text, const SpoolRecord& record, std::string& reason);

// Flushes to disk the message bases ImportMessage has written since the last
// call (the toss's sync points).
void SyncImportedBases();

// True when the last message of the entry's area is this entry's message as
// ImportMessage posts it (sender, recipient, subject, date, time and text):
// the toss before was killed after the post and before its delivered mark.
bool MessageAlreadyPosted(const std::string& text, const SpoolRecord& record);
