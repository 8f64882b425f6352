// Environment lookup. Names match without regard to letter case, as the BBS's
// own programs expect ("qorbbs" finds QORBBS).
#pragma once

#include <string>

// The value of the first variable whose name equals name ignoring case; empty
// when there is none.
std::string GetEnvironment(const std::string& name);
