// Names for attachment files. A name comes from the sender, so it is reduced
// to a plain file name before it is used: only what follows the last "/",
// "\" or ":", no control characters, no leading dot, never "" or "..".
// A file that exists in the file area (in any letter case) is never
// replaced: the attachment is stored under the first free name of
// "name.ext", "name-1.ext", "name-2.ext" ...
#pragma once

#include <string>

#include "platform/ExclusiveNewFile.h"

constexpr size_t kMaxAttachmentName = 200;
constexpr const char* kNamelessAttachment = "attachment";

// The plain file name made of a sender's name.
std::string SafeAttachmentName(const std::string& given);
// name with "-n" before its extension; name itself for n = 0.
std::string NumberedName(const std::string& name, int n);
// Creates the attachment file in dir (which ends in a separator) under the
// first free numbered form of name; the name used, or empty with error set.
std::string CreateAttachmentFile(const std::string& dir, const std::string& name, ExclusiveNewFile& file,
                                 int& error);
// Whether no entry of dir has name, in any letter case.
bool FreeAttachmentName(const std::string& dir, const std::string& name);
// text with control characters shown as "_", for log lines.
std::string PrintableName(const std::string& text);
