// The two MIME transfer encodings of text bodies (RFC 2045): quoted-printable
// and base64, both ways. Decoding is tolerant: what does not follow the
// encoding is kept or skipped and counted, never a reason to lose the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The value of a hexadecimal digit (either letter case), -1 for any other
// character: the "=XY" escapes of quoted-printable and of encoded words.
int HexDigitValue(char c);

// Quoted-printable body (lines ending in CR LF or LF) decoded: soft line
// breaks joined, "=XY" made the byte XY, trailing blanks of an encoded line
// dropped. An "=" that starts no escape (a bare "=" inside a line, "=" with
// no hexadecimal pair) is kept as it stands and counted in badEscapes.
std::string DecodeQuotedPrintable(std::string_view body, size_t& badEscapes);

// Text with CR LF line ends as quoted-printable: lines of at most 76
// characters with soft breaks, "=", bytes outside printable ASCII and
// blanks at a line's end escaped, "From " and "." at a line start too (so
// no mail program mangles them).
std::string EncodeQuotedPrintable(std::string_view text);

// Base64 decoded; blanks and line ends ignored, characters outside the
// alphabet skipped and counted in garbage, decoding ends at the padding.
std::string DecodeBase64(std::string_view text, size_t& garbage);

// True when a base64 body is too damaged to be taken as base64 at all (more
// than a quarter of its characters are outside the alphabet): the caller
// then keeps it as it came.
bool Base64TooDamaged(std::string_view text, size_t garbage);

// Bytes as base64: in lines of 76 characters, each ended by CR LF, as a
// MIME body; or as one run without line ends, as a SASL response.
enum class Base64Lines { Mime, None };
std::string EncodeBase64(std::string_view bytes, Base64Lines lines = Base64Lines::Mime);
