// The one place that converts characters. The BBS keeps its text in one
// code page (CP437 unless a system chooses CP850, CP866 or ISO-8859-1, see
// README "Character sets"); mail and news bring any character set iconv
// knows. Text is decoded to Unicode by glibc's iconv and written in the
// target set; a character the target set lacks becomes its plain form
// ("EUR", straight quotes, "-", "...", the base letter of a marked one, the
// CP437 form of a box-drawing or block character) or "?" when it has none.
// Nothing here fails: text that is not what its label says is still turned
// into readable text, and the ConvertNote says what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What a conversion met on its way (a caller logs it as a "!" line).
struct ConvertNote {
  bool UnknownCharset = false;  // the declared set is not one iconv knows
  bool InvalidBytes = false;    // bytes that are not text of the declared set
  size_t Replaced = 0;          // characters the target set lacks, written as "?"
  bool Clean() const { return !UnknownCharset && !InvalidBytes; }
  std::string Describe(std::string_view charset) const;  // empty when clean
};

// One character set a BBS may keep its text in.
struct BbsCharsetInfo {
  const char* Name;        // as a setting names it: "CP437"
  const char* IconvName;   // what iconv calls it
  const char* ChrsKludge;  // the CHRS kludge text (FTS-5003): "CP437 2"
};

// Chooses the BBS's set by name (CP437, CP850, CP866, ISO-8859-1, letter
// case and "IBM"/"LATIN-1" spellings accepted); false for any other name.
// Called once at start-up, before other threads run.
bool SelectBbsCharset(std::string_view name);
const BbsCharsetInfo& BbsCharset();

// Text in the given set (a MIME charset name; empty for undeclared) turned
// into the BBS set. Undeclared (or US-ASCII labelled) 8-bit text is taken as
// UTF-8 when it is valid UTF-8, otherwise as windows-1252; a set iconv does
// not know is read by the same rule.
std::string ToBbsText(std::string_view text, std::string_view charset, ConvertNote& note);

// The same text as UTF-8 (HTML is rendered in UTF-8 before it is stored).
std::string ToUtf8Text(std::string_view text, std::string_view charset, ConvertNote& note);

// One character in the BBS set (its plain form when the set lacks it).
std::string CodePointToBbs(char32_t c);

// For map files between single-byte sets (iconv names): the character a
// byte stands for (U+FFFD for none), and a character written in a set (its
// plain form when the set lacks it, "?" when it has none).
char32_t CodePointOf(uint8_t byte, std::string_view charset);
std::string CodePointIn(char32_t c, std::string_view charset);

// BBS text (in the set a CHRS kludge names, or the BBS set when chrs is
// empty or unknown) as UTF-8.
std::string BbsToUtf8(std::string_view text, std::string_view chrs = {});

// The iconv name of the set a CHRS kludge's first word names ("IBMPC",
// "CP850", "LATIN-1", "UTF-8", ...); empty when it names none we know.
std::string CharsetOfChrs(std::string_view chrsWord);

// One character in UTF-8, appended to out.
void AppendUtf8(char32_t c, std::string& out);

bool IsAsciiText(std::string_view text);
bool IsValidUtf8(std::string_view text);
