// Base64 through OpenSSL's encoder.
#include "net/SaslResponses.h"

#include <openssl/evp.h>

std::string Base64Encode(std::string_view Bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock appends: 4 bytes need 8 + 1. The resize below drops that NUL.
  std::string out(4 * ((Bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(Bytes.data()), int(Bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::string SaslPlainResponse(const std::string& User, const std::string& Password) {
  std::string message;
  // The PLAIN message is identity, NUL, user, NUL, password; the leading NUL leaves the identity
  // empty. It is added as a char because the literal "\0" would append nothing.
  message += '\0';
  message += User;
  message += '\0';
  message += Password;
  return Base64Encode(message);
}
