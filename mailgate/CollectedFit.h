// Collected mail that the message base could not take whole: the import
// stores at most 6000 lines (kludges included, long lines wrapped at 255),
// and a message over that would lose its tail without a word. Before such a
// message is spooled, lines longer than kLongLineLimit are cut short to it
// (so that one huge line does not push every line after it out), then, when
// it is still too long, its last lines are dropped; a note at its end says
// what was cut. Messages for an area that decodes attachments are left as
// they are: what their import stores is not the text as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kLongLineLimit = 998;  // characters, the longest line mail may have

struct FitOutcome {
  bool Cut = false;
  size_t LinesShortened = 0;  // cut to kLongLineLimit
  size_t LinesDropped = 0;    // from the end of the body
};

// Fits text (an Internet message with CR LF line ends) into the import's
// line limit, in place.
FitOutcome FitImportLimit(std::string& text);
// False when text is too short to reach the limit (no need to look closer).
bool MayReachImportLimit(std::string_view text);
// True when the import of the area decodes attachments first.
bool AreaDecodesAttachments(int32_t area);
