// What a server says it can do: the lines of an SMTP EHLO reply (code
// removed) or of a POP3 CAPA listing, each a keyword and its parameters
// ("STARTTLS", "AUTH PLAIN LOGIN", "SASL PLAIN", "8BITMIME"). Keywords and
// parameters compare without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CapabilityList {
 public:
  void Clear() { Lines.clear(); }
  // One capability line; the old "AUTH=LOGIN" form counts as "AUTH LOGIN".
  void Add(std::string_view Line);
  bool Offers(std::string_view Keyword) const;
  // Whether Keyword's line lists Parameter ("AUTH" with "PLAIN").
  bool OffersWith(std::string_view Keyword, std::string_view Parameter) const;
  bool Empty() const { return Lines.empty(); }

 private:
  std::vector<std::vector<std::string>> Lines;  // each line split into upper-case words
};

// Text after the reply code of an SMTP reply line ("250-STARTTLS" gives
// "STARTTLS"); empty when the line has none.
std::string_view SmtpReplyText(std::string_view Line);
