/*
 * Decides whether a text fits a wildmat. WildmatMatches cuts the list at its commas and hands each
 * piece to PatternMatches, which walks pattern and text together and asks SetMatches about one
 * character at each bracket set. The pieces are views into the caller's strings, and no state
 * outlives a call.
 */
#include "server/Wildmat.h"

#include "runtime/NameCase.h"

namespace {

char Fold(char c, LetterCase Case) { return Case == LetterCase::Ignored ? UpCase437(c) : c; }

// "[...]" at P[0] against c; Next gets the index after the "]". A set
// without its "]" is taken as the plain character "[".
bool SetMatches(std::string_view P, char c, LetterCase Case, size_t& Next) {
  size_t i = 1;
  const bool negated = i < P.size() && P[i] == '^';
  if (negated) ++i;
  bool found = false;
  // A "]" right after "[" or "[^" is a member, so "[]a]" accepts "]" and "a".
  for (bool first = true; i < P.size() && (first || P[i] != ']'); first = false) {
    char low = P[i], high = low;
    // A "-" just before the closing "]" is plain: "[a-]" holds "a" and "-".
    if (i + 2 < P.size() && P[i + 1] == '-' && P[i + 2] != ']') {
      high = P[i + 2];
      i += 3;
    } else {
      ++i;
    }
    const char f = Fold(c, Case);
    // Folding can empty a range: "[Z-a]" becomes Z to A, yet the unfolded comparison still finds
    // "_" in it.
    if ((c >= low && c <= high) || (Fold(low, Case) <= f && f <= Fold(high, Case))) found = true;
  }
  if (i >= P.size()) {
    Next = 1;
    return c == '[';
  }
  Next = i + 1;
  return found != negated;
}

// One pattern against the whole text; "*" backtracks to its last place.
bool PatternMatches(std::string_view P, std::string_view T, LetterCase Case) {
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < T.size()) {
    size_t next = p + 1;
    if (p < P.size() && P[p] == '*') {
      starP = p++, starT = t;
      continue;
    }
    bool one = false;
    if (p < P.size()) {
      if (P[p] == '?') one = true;
      else if (P[p] == '[') one = SetMatches(P.substr(p), T[t], Case, next), next += p;
      else one = Fold(P[p], Case) == Fold(T[t], Case);
    }
    if (one) {
      p = next, ++t;
    } else if (starP != std::string_view::npos) {
      // The last "*" takes one more character and the rest is retried: "*ab" on "aab" fails at the
      // second "a", then fits from there.
      p = starP + 1, t = ++starT;
    } else {
      return false;
    }
  }
  while (p < P.size() && P[p] == '*') ++p;
  return p == P.size();
}

}  // namespace

bool WildmatMatches(std::string_view Wildmat, std::string_view Text, LetterCase Case) {
  bool result = false;
  size_t start = 0;
  for (;;) {
    const size_t comma = Wildmat.find(',', start);
    std::string_view pattern = Wildmat.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const bool negated = !pattern.empty() && pattern[0] == '!';
    if (negated) pattern.remove_prefix(1);
    // Later pieces overrule earlier ones: with "*,!a*,ab" the text "ab" ends true, "ac" false.
    if (PatternMatches(pattern, Text, Case)) result = !negated;
    if (comma == std::string_view::npos) return result;
    start = comma + 1;
  }
}
