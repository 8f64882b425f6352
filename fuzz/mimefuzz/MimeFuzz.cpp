// Fuzz target: one input is one Internet message. The decoder must not
// crash, hang or touch memory outside its buffers whatever the message
// holds, and what it reports must stay within bounds: no delivered line
// longer than the input, every attachment name it hands out made safe
// (no separators, no leading dot, no control characters, never empty).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "mailgate/AttachmentNames.h"
#include "mailgate/IncomingMime.h"
#include "mailgate/MimeDecode.h"
#include "text/EncodedWords.h"

namespace {

void CheckName(const std::string& given) {
  std::string safe = SafeAttachmentName(given);
  if (safe.empty() || safe[0] == '.' || safe.size() > kMaxAttachmentName) std::abort();
  for (unsigned char c : safe)
    if (c == '/' || c == '\\' || c == ':' || c < 32 || c == 127) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), size);
  size_t delivered = 0;
  TMimeDecode decoder;
  decoder.OnPartBegin = [&](TMimeDecode& d) {
    if (!d.PartAttachmentName().empty()) CheckName(d.PartAttachmentName());
  };
  decoder.OnPartLine = [&](TMimeDecode&, const char* line, int32_t len) {
    if (len < 0 || size_t(len) > size) std::abort();
    for (int32_t i = 0; i < len; ++i) delivered += uint8_t(line[i]) != 0;  // touch every byte
  };
  decoder.OnInlineDecodeBegin = [&](TMimeDecode&, const std::string& name) { CheckName(name); };
  decoder.OnInlineDecodeLine = [&](TMimeDecode&, const char* line) {
    if (UuDecodeLine(line).size() > 63) std::abort();
  };
  std::istringstream in(message);
  decoder.DecodeMessageStream(in);
  // Line decoders on their own: never more bytes than the line can carry.
  if (Base64DecodeLine(message).size() > size / 4 * 3 + 2) std::abort();
  if (UuDecodeLine(message).size() > 63) std::abort();
  // The conversion to BBS text: within the message size limit, and no
  // decoded header that could end a line or start a kludge.
  const IncomingConversion converted = ConvertIncomingMail(message);
  if (converted.Text.size() > 5242880 && converted.Text != message) std::abort();
  ConvertNote note;
  for (char c : DecodeHeaderText(message, note))
    if (c == '\r' || c == '\n' || c == '\0' || c == '\x01') std::abort();
  return 0;
}
