// Mail written on the BBS made Internet mail of today: its text goes out in
// UTF-8 (from the set its CHRS kludge names, or the BBS set), labelled by
// MIME-Version and Content-Type ("utf-8", or "us-ascii" for plain ASCII);
// a subject or display name beyond ASCII goes in RFC 2047 words; the
// Message-ID comes from the MSGID kludge. The transfer encoding is chosen
// when the message is sent: 8bit where the server offers 8BITMIME,
// quoted-printable elsewhere, 7bit for ASCII.
#pragma once

#include <string>
#include <string_view>

// A BBS text (CHRS set or BBS set) as UTF-8 with control characters
// (other than tab) made blanks: for header fields.
std::string HeaderUtf8(std::string_view bbsText, std::string_view chrs);

// The display name of a "From:" or "To:" line: in double quotes when it is
// ASCII (a double quote inside becomes "'"), else encoded words.
std::string DisplayName(std::string_view bbsName, std::string_view chrs);
// The value of the "Subject:" line.
std::string SubjectValue(std::string_view bbsSubject, std::string_view chrs);

// "<serial.zone-net-node-point@host>" from a MSGID kludge's text
// ("2:280/1 1a2b3c4d"); a unique identifier at host when the text is empty
// or has no serial. host is the domain of the sender's address.
std::string MessageIdFromMsgid(std::string_view msgidText, std::string_view host);

// The MIME header lines of a text in UTF-8 (each with CR LF).
std::string MimeHeaderLines(std::string_view utf8Text);

// A spooled message readied for a server: a "Content-Transfer-Encoding:"
// line after its Content-Type, the body quoted-printable where it must be.
// Messages without a MIME-Version line (spooled before) go as they are.
struct TransportText {
  std::string Text;
  bool EightBitBody = false;  // MAIL FROM needs BODY=8BITMIME
};
TransportText PrepareForTransport(std::string_view text, bool serverOffers8BitMime);
