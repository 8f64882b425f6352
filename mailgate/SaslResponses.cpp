/*
 * Builds the PLAIN login text as one unbroken base64 line.
 */
#include "mailgate/SaslResponses.h"

#include "text/TransferEncodings.h"

std::string SaslPlainResponse(const std::string& User, const std::string& Password) {
  std::string message;
  // Appended as a char: a "\0" literal would add nothing.
  message += '\0';
  message += User;
  message += '\0';
  message += Password;
  return EncodeBase64(message, Base64Lines::None);
}
