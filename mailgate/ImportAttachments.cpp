#include "mailgate/ImportAttachments.h"

ImportedAttachments DecodeImportAttachments(std::string& /*text*/, int32_t /*fileArea*/) {
  return {};
}
