// Character sets of news articles. Served articles go out in UTF-8 (unless
// a character map of writmaps.dat applies, which keeps its own bytes), with
// MIME-Version, Content-Type and Content-Transfer-Encoding, and subjects or
// names beyond ASCII in RFC 2047 words. A posted article is read in the
// charset its Content-Type declares (quoted-printable undone) and stored in
// the BBS set under the matching CHRS kludge; without a declaration the
// readmaps.dat map applies as before, or the undeclared rule (UTF-8 when
// valid, else windows-1252) when there is none.
#pragma once

#include <string>
#include <string_view>

// The MIME header lines of a served article whose text is in charset.
void AppendNewsMimeLines(std::string& Out, std::string_view charset);

// A BBS header text (in the CHRS set chrs) as it goes in a served header:
// UTF-8, RFC 2047 words when beyond ASCII, no line end.
std::string NewsHeaderValue(std::string_view bbsText, std::string_view chrs);

// True for a posted header line the stored article must not keep, since
// its text is stored converted (MIME-Version, Content-Type,
// Content-Transfer-Encoding).
bool IsPostedMimeLine(std::string_view line);

// Reads the posted article's MIME header lines, then turns its body lines
// into BBS text.
class PostedTextDecoder {
 public:
  void HeaderLine(std::string_view line);
  // A charset (other than US-ASCII) or a transfer encoding was declared.
  bool Declared() const { return !Charset.empty() || QuotedPrintable; }
  // A header value (From, Subject) in the BBS set.
  std::string HeaderValue(std::string_view value);
  // One body line; false while a quoted-printable soft break holds it for
  // the next one. Line gets the BBS text.
  bool BodyLine(std::string_view in, std::string& line);
  // What a soft break still held at the end; false when nothing.
  bool Finish(std::string& line);
  // The first problem met, for the log (empty when none).
  std::string Problem;

 private:
  std::string Convert(std::string_view bytes);
  std::string Charset;  // declared, lower case; empty for none or US-ASCII
  bool QuotedPrintable = false;
  std::string Held;     // bytes before a soft break
};
