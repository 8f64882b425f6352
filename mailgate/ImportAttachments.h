// The entry point through which imported mail reaches the MIME decoder when
// its area names a file area for attachments.
#pragma once

#include <cstdint>
#include <string>

struct ImportedAttachments {
  bool Stored = false;    // attachments were saved into the file area
  std::string Directory;  // where they went; becomes the subject
};

// Decodes the MIME parts of text into file area fileArea, replacing text by
// its decoded form (DecodeAttachments.h).
ImportedAttachments DecodeImportAttachments(std::string& text, int32_t fileArea);

// The text DecodeImportAttachments would make of text, storing nothing.
std::string DecodedImportText(const std::string& text, int32_t fileArea);
