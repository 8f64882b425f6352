/*
 * Passes attachment decoding and its store-nothing twin to the MIME decoder, handing back just the
 * stored flag and directory.
 */
#include "mailgate/ImportAttachments.h"

#include "mailgate/DecodeAttachments.h"

ImportedAttachments DecodeImportAttachments(std::string& text, int32_t fileArea) {
  DecodedAttachments decoded = DecodeAttachments(text, fileArea);
  return {decoded.Stored, decoded.Directory};
}

std::string DecodedImportText(const std::string& text, int32_t fileArea) { return DecodedTextOf(text, fileArea); }
