// The IDENT request line (RFC 1413) and its reply, apart from the socket so
// that a table of lines can drive it.
#pragma once

#include <string>

struct IdentRequest {
  long ServerPort = 0;  // first word as a decimal number; 0 when it is none
  long ClientPort = 0;  // second word
  // The two numbers as the request wrote them (leading zeros dropped; "0"
  // for a word that is no number or has more than 20 digits), echoed in
  // the reply.
  std::string ServerText = "0", ClientText = "0";
  bool Valid() const;   // both in 1..65535
};

// Words are separated by tab, blank, "," and ";".
IdentRequest ParseIdentRequest(const std::string& Line);
// "6193, 23 : USERID : UNIX : QorBBS", or the RFC 1413 error reply
// "0, 23 : ERROR : INVALID-PORT" for a port outside 1..65535 or not a number.
std::string IdentReply(const IdentRequest& Request);
