// Wildmats of the news protocol: a list of patterns separated by commas,
// each "*", "?", "[set]" and plain characters, a leading "!" negating it;
// the last pattern that matches decides, and no match is no.
#pragma once

#include <string_view>

enum class LetterCase { Matters, Ignored };

bool WildmatMatches(std::string_view Wildmat, std::string_view Text, LetterCase Case = LetterCase::Matters);
