// The attachment path of the import: a message for an area with a file area
// is run through the MIME decoder, its text replaced by the decoded text and
// its attachments stored in the file area (DecMime.h).
//
// The raw message is decoded from a work file "$QOR$ATT.$$$" in a directory
// of its own made for this message under TEMP (or the semaphore path); the
// file is created exclusively, so nothing left from an earlier run is ever
// read, and only that file and its directory are removed afterwards. Without
// a file area, its directory or a work directory, nothing is decoded and the
// message is imported as it came, with a "!" line in the log.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kAttachmentWorkFile = "$QOR$ATT.$$$";
constexpr int32_t kWorkDirectorySeq = 999;

struct DecodedAttachments {
  bool Stored = false;      // the attachment flag: files reached the attachment directory
  std::string Directory;    // that directory, with a separator
  bool DiskRefused = false; // the disk kept a file (or the work file) from being stored: do not post
};

// Decodes Text (up to its first zero byte) into file area FileArea.
DecodedAttachments DecodeAttachments(std::string& Text, int32_t FileArea);

// Removes the work directories (NNNNNNNN.999 holding only the work file)
// that killed runs left under TEMP or the semaphore path.
void RemoveStaleWorkDirectories();

// The text DecodeAttachments makes of Text, without storing or logging
// anything (Text itself when it would not be decoded).
std::string DecodedTextOf(const std::string& Text, int32_t FileArea);
