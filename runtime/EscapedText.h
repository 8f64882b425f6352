// Bytes as printable text for listings: bytes below 32 and above 126 as
// \xNN and the backslash as \\, so that every byte can be read back.
#pragma once

#include <string>

std::string EscapeBytes(const std::string& bytes);
