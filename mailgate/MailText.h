// Walking an Internet message held as text with CR LF line ends: line pieces
// of at most 79 characters, header fields and the two forms of a recipient.
// Used by the import of collected mail and by the sending side alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/InternetText.h"

// Longest line piece that GetTextLine hands out.
constexpr size_t kTextPieceLength = 79;

// The text up to its first zero byte (the message buffer is zero-terminated).
std::string_view TextOf(std::string_view buffer);

// The next piece from pos: characters up to the next line end (CR LF; CR CR
// LF is one line end too), at most 79 of them, stopping at the end of text;
// a line end right after the piece is stepped over. A CR that is not part of
// a line end belongs to the line. A longer line comes back as pieces of 79
// followed by the rest.
std::string_view GetTextLine(std::string_view text, size_t& pos);

// True when line begins with name (letter case ignored); value is then the
// rest with blanks removed at both ends. "Subject: " needs its blank.
bool HeaderMatch(std::string_view name, std::string_view line, std::string& value);

enum class RecipientForm : bool { Name = false, Address = true };

// The value of the first header piece matching fieldName, turned into the
// address form (local part, dots as blanks) or the name form (display name
// without quotes, or the whole value when there is none).
std::string GetRecipient(std::string_view text, std::string_view fieldName, RecipientForm form);
std::string RecipientFromValue(const std::string& value, RecipientForm form);

// Letter case ignored the way the BBS folds names (code page 437).
bool SameName(std::string_view a, std::string_view b);
