// Collected mail turned into BBS text before it is tossed: the header fields
// the message keeps (From, To, Cc, Reply-To, Subject) decoded from RFC 2047
// words, text bodies decoded from quoted-printable or base64 and converted
// from their charset to the BBS set, multipart/alternative reduced to its
// text/plain part (or a rendering of its HTML when that is all there is).
// What comes out is still an Internet message: its MIME headers describe the
// converted text ("text/plain; charset=CP437", "8bit"), and parts that are
// not text (attachments) stay as they came, for the attachment decoder of an
// area with a file area, or as text where there is none.
//
// A mail that needs none of this (ASCII, no encoded words, no MIME) comes
// back unchanged. A mail whose conversion fails on the way is kept whole in
// its original bytes; each problem met is one warning for the "!" log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct IncomingConversion {
  std::string Text;                   // the converted mail (or the original)
  bool Changed = false;               // Text differs from the mail
  std::vector<std::string> Warnings;  // one "!" log line each
};
IncomingConversion ConvertIncomingMail(std::string_view mail);

