// Lines and header texts of an Internet message, as mail and news both
// write and read them: CR LF line ends, no control character in a header.
#pragma once

#include <string>
#include <string_view>

// A header text with every control character (below 32, and 127) replaced
// by a blank.
std::string HeaderText(std::string_view text);
// HeaderText(text) appended to out.
void AppendHeaderText(std::string_view text, std::string& out);

// Appends Line and CR LF to Text, whole.
void AppendLine(std::string_view Line, std::string& Text);

// Text from a mail or an article made safe to store in a message: byte 1
// (which starts a kludge line) becomes "@", a NUL or a CR inside a line a
// blank.
std::string FromTheMail(std::string_view s);
